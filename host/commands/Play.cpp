#include "host/Console.h"
#include "host/PluginHost.h"
#include "host/Playlist.h"
#include "host/VisualizationLoop.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

namespace lumor {

const char* const kPlayHelp =
    "usage: lumor play FILE... [--plugin PATH]\n"
    "       lumor FILE...\n"
    "\n"
    "Plays the files one after the other in a window with the visualization.\n"
    "Keys: z previous, x play, c or space pause, v stop, b next, left and right\n"
    "seek 5 s, F1 settings, F11 full screen, Escape quit. Files dropped on the window\n"
    "join the playlist.\n"
    "\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Play(Invocation& call)
{
    Playlist playlist;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (options.Peek() == "--") {
                options.Take();
                while (!options.Done())
                    playlist.Add(options.Take());
                return true;
            }
            if (options.IsOptionLike())
                return false;
            playlist.Add(options.Take());
            return true;
        }))
        return *exit;
    if (playlist.Size() == 0)
        return call.Usage("no files to play");

    PluginHost host;
    if (!call.Load(host))
        return kExitFailure;
    std::string error;
    if (!playlist.Start(error))
        return Fail(error);
    int result = RunVisualization(host, playlist);
    // What played, played; a file that did not still makes the run a failure for scripts.
    return result == kExitOk && playlist.Failures() > 0 ? kExitFailure : result;
}

}  // namespace lumor
