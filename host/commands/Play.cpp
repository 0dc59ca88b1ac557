/*
 * Runs the player from command line to exit code. Arguments fill a playlist and the choices for
 * this run; the saved volume is loaded, a private copy of the plug-in is prepared with those
 * choices, the sound starts, the desktop's media controls are attached, and RunVisualization()
 * gives the result. The plug-in and the display are checked before the sound starts, and the
 * listeners are attached before it too, so the first track can already be announced.
 */
#include "host/app/Console.h"
#include "host/play/HostSettings.h"
#include "host/app/Interruption.h"
#include "host/plugin/PluginHost.h"
#include "host/playlist/Playlist.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/app/ShownText.h"
#include "host/play/VisualizationLoop.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"
#include "host/desktop/MprisPlaylist.h"

#include <lumor/WinHooks.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

// LUMOR_VISUALIZATION_OPTIONS_HELP is joined in by literal concatenation, so it has to be a string
// literal and end its own last line.
const char* const kPlayHelp =
    "usage: lumor play [FILE|FOLDER|LIST...] [--shuffle] [--repeat] [--fullscreen]\n"
    "                  [--display N] [--size WxH] [--shape NAME] [--cycle SECONDS]\n"
    "                  [--gain DB] [--plugin PATH]\n"
    "       lumor FILE...\n"
    "\n"
    "Plays the files one after the other in a window with the visualization. A folder\n"
    "gives its audio files and its subfolders', in name order; an M3U, M3U8 or PLS list\n"
    "gives the local files it names, relative ones from the list's folder; - is the\n"
    "song on standard input. A file that does not play is skipped with one line.\n"
    "Each track's line is printed as it starts, and shown in the top band with its\n"
    "time at each change. The songs follow each other without a gap. With no files,\n"
    "the window waits for files dropped on it. Needs a display.\n"
    "Keys: z previous, x play, c or space pause, v stop, b next (on the last track:\n"
    "stop, unless repeat is on), left and right seek 5 s, up and down volume by 5%,\n"
    "m mute, s shuffle on or off, r repeat on or off, 1 to 8 a shape, n and p the\n"
    "next and previous shape, [ and ] sensitivity down and up, f frame rate, F12 a\n"
    "picture into the pictures folder, i track and time, h or ? the keys, F1\n"
    "settings, F11 or a double-click full screen, Escape quit; the mouse wheel turns\n"
    "the volume, and the media keys act as the player's keys. Files dropped on the\n"
    "window join the playlist. The picture keeps its proportions in any window, with\n"
    "black bars.\n"
    "The window opens centred on the screen that holds the pointer; its place and\n"
    "size, the volume and the sensitivity are kept for the next run in lumor.ini in\n"
    "the per-user settings folder; a shape chosen here is for this run only.\n"
    "\n"
    "  --shuffle        play the tracks in a random order\n"
    "  --repeat         start again after the last track\n"
    "  --fullscreen     full screen, for this run only\n"
    "  --display N      the screen for full screen, 0 the first (default: the\n"
    "                   window's)\n"
    "  --size WxH       picture size, such as 1280x720, for this run only (your\n"
    "                   settings file is not changed)\n" LUMOR_VISUALIZATION_OPTIONS_HELP
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Play(Invocation& call)
{
    Playlist playlist;
    // Whether the line named any track, kept apart from the playlist's size because a named folder
    // or list may add nothing.
    bool named = false;
    bool shuffle = false;
    bool repeat = false;
    bool fullScreen = false;
    FrameSize size;
    // -1 means that no --display was given; 0 is already the first screen.
    int screen = -1;
    VisualizationOptions visualization;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            // After `--` every argument is a track, so `lumor play -- --shuffle` plays a file of
            // that name. The inner loop takes all that is left, so not even --help or --plugin is
            // seen as an option there.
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
            if (options.Is("--fullscreen")) {
                fullScreen = true;
                return true;
            }
            if (options.Is("--display")) {
                // True only says that the option is one of ours. A bad value is left recorded in
                // `options`, and ReadOptions() ends on it.
                options.IntValue(0, 63, screen);
                return true;
            }
            if (options.Is("--size")) {
                options.SizeValue(size);
                return true;
            }
            // Tried before the option-like test below, which would have these reported as unknown.
            if (ReadVisualizationOption(options, visualization))
                return true;
            if (options.IsOptionLike())
                return false;
            playlist.Add(options.Take());
            named = true;
            return true;
        }))
        return *exit;
    if (Interrupted())
        return ReportInterrupt();  // while a list was read or a pipe's song was taken in
    // Named files that gave nothing were each said; none named is a start from a menu,
    // which waits for files to be dropped.
    if (named && playlist.Size() == 0)
        return kExitFailure;

    playlist.SetShuffle(shuffle);
    playlist.SetRepeat(repeat);
    // Set before the listener is attached, so the volume just loaded does not go through
    // keepVolume and back to the settings.
    playlist.SetVolume(LoadVolume(100));
    bool saveFailed = false;
    // Shared by the playlist and the desktop controls, so one flag covers both. Saving is tried
    // again at each change, even after a failure; only the message is held back.
    auto keepVolume = [&](int volume) {
        std::string error;
        // Said once: the music plays on either way.
        if (!SaveVolume(volume, error) && !saveFailed) {
            saveFailed = true;
            Fail(error);
        }
    };
    playlist.SetVolumeListener(keepVolume);

    playlist.SetTrackListener([](const std::string& line) {
        Print(Shown(line) + "\n");
        // Standard output to a pipe or file is buffered in blocks; without the flush a reader
        // would see the track lines long after the songs began.
        std::fflush(stdout);
    });

    // The run's choices go to a private copy of the plug-in and its settings, so the
    // user's own file keeps what the dialog last saved.
    std::vector<std::pair<const char*, int>> overrides;
    // Each entry is a settings key with its value for this run; a choice that was not made adds
    // none, and the user's own setting stands.
    if (fullScreen)
        overrides.emplace_back(LUMOR_KEY_FULL_SCREEN, 1);
    // Width and height go in together: --size 1280x720 adds 1280 and 720.
    if (size.width > 0) {
        overrides.emplace_back(LUMOR_KEY_SCREEN_X, size.width);
        overrides.emplace_back(LUMOR_KEY_SCREEN_Y, size.height);
    }
    // Declared before `host` and therefore destroyed after it, so the private copy outlasts the
    // host that loaded it.
    PrivatePlugin privateCopy;
    PluginHost host;
    std::string error;
    if (!LoadPrivatePlugin(call.PluginPath(), overrides, visualization, privateCopy, host, error))
        return Fail(error);
    // Before the sound starts, so that nothing plays to nobody.
    if (!HasWindowTarget())
        return Fail("play needs a display (DISPLAY or WAYLAND_DISPLAY)");
    HoldBackForPlayWorkers(playlist, privateCopy);
    if (!playlist.Start(error))
        return Fail(error);
    // The count is asked for only after the screen was refused, to tell the user the range: with 2
    // screens, --display 2 fails because they are 0 and 1.
    if (screen >= 0 && !lw::SetFullScreenScreen(screen)) {
        const int count = lw::ScreenCount();
        return Fail("--display " + std::to_string(screen) + ": no such screen (the display has " +
                    std::to_string(count) + ", numbered from 0)");
    }
    // Declared last, so it is destroyed first, while the playlist, the plug-in and what keepVolume
    // refers to still exist.
    MprisPlaylist desktop(playlist, keepVolume);
    desktop.Start();
    int result = RunVisualization(host, playlist, privateCopy, visualization, &desktop);
    // What played, played; a file that did not still makes the run a failure for scripts.
    return result == kExitOk && playlist.Failures() > 0 ? kExitFailure : result;
}

}  // namespace lumor
