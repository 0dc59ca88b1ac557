#include "host/Console.h"
#include "host/HostSettings.h"
#include "host/PluginHost.h"
#include "host/Playlist.h"
#include "host/VisualizationLoop.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

namespace lumor {

const char* const kPlayHelp =
    "usage: lumor play FILE|FOLDER|LIST... [--shuffle] [--repeat] [--plugin PATH]\n"
    "       lumor FILE...\n"
    "\n"
    "Plays the files one after the other in a window with the visualization. A folder\n"
    "gives its audio files and its subfolders', in name order; an M3U or M3U8 list gives\n"
    "the files it names, relative ones from the list's folder. A file that does not play\n"
    "is skipped with one line.\n"
    "Keys: z previous, x play, c or space pause, v stop, b next, left and right\n"
    "seek 5 s, up and down volume by 5%, m mute, s shuffle on or off, F1 settings,\n"
    "F11 full screen, Escape quit. Files dropped on the window join the playlist.\n"
    "The volume is kept for the next run in lumor.ini in the per-user settings folder.\n"
    "\n"
    "  --shuffle        play the tracks in a random order\n"
    "  --repeat         start again after the last track\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Play(Invocation& call)
{
    Playlist playlist;
    bool named = false;
    bool shuffle = false;
    bool repeat = false;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (options.Peek() == "--") {
                options.Take();
                while (!options.Done()) {
                    playlist.Add(options.Take());
                    named = true;
                }
                return true;
            }
            if (options.Is("--shuffle")) {
                shuffle = true;
                return true;
            }
            if (options.Is("--repeat")) {
                repeat = true;
                return true;
            }
            if (options.IsOptionLike())
                return false;
            playlist.Add(options.Take());
            named = true;
            return true;
        }))
        return *exit;
    if (!named)
        return call.Usage("no files to play");
    if (playlist.Size() == 0)
        return kExitFailure;  // each folder or list that gave nothing was said

    playlist.SetShuffle(shuffle);
    playlist.SetRepeat(repeat);
    playlist.SetVolume(LoadVolume(100));
    bool saveFailed = false;
    playlist.SetVolumeListener([&](int volume) {
        std::string error;
        // Said once: the music plays on either way.
        if (!SaveVolume(volume, error) && !saveFailed) {
            saveFailed = true;
            Fail(error);
        }
    });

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
