// lumor bench: reads its options and runs the bench (host/bench/).
#include "host/app/ChildProcess.h"
#include "host/bench/BenchChild.h"
#include "host/bench/BenchRun.h"
#include "host/commands/Commands.h"
#include "host/app/HostOptions.h"
#include "host/commands/Invocation.h"

namespace lumor {

// The figures in this text are typed by hand, so a changed constant does not reach it. The 5
// launches repeat kWarmStartups, and the spectrum's 500 and 5000 runs repeat the counts in
// SpectrumRows; change both places together.
const char* const kBenchHelp =
    "usage: lumor bench [--frames N] [--quick] [--play] [--json FILE] [--plugin PATH]\n"
    "\n"
    "Measures the plug-in as lumor runs it, headless, and prints each row as it is\n"
    "measured. Every row starts the plug-in afresh, so the camera starts at the same\n"
    "place, and times its frames to a glFinish (median of N after a warm-up):\n"
    "  - the passes at 800x600 and 1280x960: ms per frame of the shadow, colour and post\n"
    "    passes, the readback and the present, the triangles each pass draws, and the\n"
    "    post-pass-only ceiling (a frame of the post pass alone);\n"
    "  - each of the eight shapes with 60x60 and 130x130 bands by rows, drawn instanced\n"
    "    and one by one;\n"
    "  - offline render speed of the demo tune to an MP4 at 60 fps, with one worker and\n"
    "    with the default number (a 4 s run for each), as a multiple of real time;\n"
    "  - the GStreamer element's frames per second against one render worker's, the\n"
    "    same song to an MP4 at 800x600, where the element is built;\n"
    "  - one second at 10:00 of a long demo tune against the first second;\n"
    "  - start-up from launch to the first presented frame, shader cache cold and warm\n"
    "    (the median of 5 launches);\n"
    "  - the spectrum's cost and the play mode's latency.\n"
    "The update's processor time alone is measured by lumor_microbench.\n"
    "\n"
    "  --frames N       measured frames per row, after a warm-up (default 30)\n"
    "  --quick          every row, in less time: 10 frames a row after 5 of warm-up\n"
    "                   (unless --frames), the shapes with 60x60 bands only, half a\n"
    "                   run for the render with one worker and the spectrum 500 times\n"
    "                   (not 5000); for a look, not for figures to compare\n"
    "  --play           only the serial share and the play-mode rows\n"
    "  --json FILE      also write every figure to FILE\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

// Serves two kinds of process: the bench a user starts, and the child a bench launches to take one
// measurement. Both read their options the same way first, and only then does the parent's channel
// decide which of the two this one is.
int Bench(Invocation& call)
{
    BenchOptions bench;
    // A value here is an exit code that ends the command at once; an empty result means the
    // options were read and the work can go on.
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            // Accepts 1 to 100000 frames. --quick sets a flag of its own and leaves this number
            // alone, so the two options can come in either order.
            if (options.Is("--frames"))
                options.IntValue(1, 100000, bench.frames);
            else if (options.Is("--quick"))
                bench.quick = true;
            else if (options.Is("--json"))
                options.Value(bench.jsonPath);
            else if (options.Is("--play"))
                bench.playOnly = true;
            else
                return false;
            // True says the option was taken here. The false above hands it back to the reader,
            // which knows --help and --plugin itself.
            return true;
        }))
        return *exit;
    // Asked for only after the options are read, since --plugin may have set it. The child needs
    // the path as much as the full run does.
    bench.pluginPath = call.PluginPath();
    // Started by a bench for one measurement of its own.
    if (const int channel = ChildProcess::TakeParentChannel(); channel >= 0)
        return RunBenchChild(channel, bench.pluginPath);
    return RunBench(bench);
}

}  // namespace lumor
