/*
 * Reads the play command's arguments into a playlist, loads the plug-in and runs the window loop
 * until it returns an exit code. Arguments are checked completely before the plug-in is loaded,
 * and the plug-in is loaded before the first track starts.
 */
#include "host/commands/PlayCommand.h"

#include "host/Console.h"
#include "host/HostOptions.h"
#include "host/PluginHost.h"
#include "host/Playlist.h"
#include "host/VisualizationLoop.h"

namespace lumor {

const char* PlayCommand::Help()
{
    return "usage: lumor play FILE... [--plugin PATH]\n"
           "       lumor FILE...\n"
           "\n"
           "Plays the files one after the other in a window with the visualization.\n"
           "Keys: z previous, x play, c or space pause, v stop, b next, left and right\n"
           "seek 5 s, F1 settings, F11 full screen, Escape quit. Files dropped on the window\n"
           "join the playlist.\n"
           "\n"
           "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";
}

int PlayCommand::Run(const std::vector<std::string>& args)
{
    HostOptions options(args);
    Playlist playlist;
    std::string pluginPath;
    // Stops at the first failed option, so that one is reported.
    while (!options.Done() && !options.Failed()) {
        // Help ends the command at once, even after files were already added.
        if (options.Is("--help", "-h")) {
            Console::Print(Help());
            return kExitOk;
        } else if (options.Is("--plugin")) {
            options.Value(pluginPath);
        } else if (options.Peek() == "--") {
            options.Take();
            while (!options.Done())
                playlist.Add(options.Take());
        } else if (options.IsOptionLike()) {
            // The option is not taken; the failure itself ends the loop.
            options.Fail("unknown option " + options.Peek());
        } else {
            playlist.Add(options.Take());
        }
    }
    // Checked before the empty playlist, so a wrong option gets its own message rather than "no
    // files to play".
    if (options.Failed())
        return Console::Usage("play", options.Error());
    if (playlist.Size() == 0)
        return Console::Usage("play", "no files to play");
    if (pluginPath.empty())
        pluginPath = PluginHost::DefaultPluginPath();

    PluginHost host;
    std::string error;
    if (!host.Load(pluginPath, error))
        return Console::Fail(error);
    // A plug-in that fails to load has already returned above, with no track started.
    if (!playlist.Start(error))
        return Console::Fail(error);
    int result = VisualizationLoop::Run(host, playlist);
    // What played, played; a file that did not still makes the run a failure for scripts.
    return result == kExitOk && playlist.Failures() > 0 ? kExitFailure : result;
}

}  // namespace lumor
