/*
 * Renders a given number of frames through the plug-in with nowhere to show them, so the exit code
 * alone tells whether it works. The options fill one job, which OfflineRenderer then runs; a usage
 * error ends the command before that.
 */
#include "host/app/Console.h"
#include "host/render/OfflineRenderer.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

namespace lumor {

const char* const kHeadlessHelp =
    "usage: lumor --headless --frames N [--plugin PATH]\n"
    "\n"
    "Loads the plug-in, starts it with no display, renders N frames of a synthetic\n"
    "spectrum on a hand-driven clock and stops it: a check that the plug-in works.\n"
    "\n"
    "  --frames N       frames to render (default 60)\n"
    "  --fps N          clock steps of 1000/N ms (default 60)\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

// The offline render with nowhere to put its frames: a frame counts as drawn here
// exactly when it would in `lumor render`.
int Headless(Invocation& call)
{
    OfflineRenderer::Job job;
    // Half-open: frames 0 to 59.
    job.range = {0, 60};
    job.progress = false;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            // The flag that chose this command may still be among the arguments; it is accepted
            // here and changes nothing.
            if (options.Is("--headless"))
                return true;
            // Sets just the end of the range: --frames 10 gives frames 0 to 9. The limit is
            // shifted as int64_t, since 1 << 31 does not fit an int.
            if (options.Is("--frames"))
                options.IntValue(1, int64_t{1} << 31, job.range.last);
            else if (options.Is("--fps"))
                options.IntValue(1, 240, job.fps);
            else
                return false;
            return true;
        }))
        return *exit;
    job.pluginPath = call.PluginPath();

    std::string error;
    if (!OfflineRenderer(job).Run({}, error))
        return Fail(error);
    return kExitOk;
}

}  // namespace lumor
