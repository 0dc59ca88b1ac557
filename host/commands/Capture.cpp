/*
 * Shows live audio in the plug-in's window. The options are read first, then a private copy of the
 * plug-in is loaded, the display checked and the capture device opened; each failure ends the
 * command with its message. The visualization loop then draws from the capture until it returns
 * the exit code. Unless switched off, a watcher of the desktop's players passes the track's line
 * to the capture while the loop runs.
 */
#include "host/app/Console.h"
#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/play/VisualizationLoop.h"
#include "host/audio/AudioCapture.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"
#include "host/desktop/MprisWatcher.h"

namespace lumor {

// The shared options' help is a macro joined to its neighbours as one literal, so it has to stay a
// string literal itself.
const char* const kCaptureHelp =
    "usage: lumor capture [--device NAME] [--no-mpris] [--shape NAME] [--cycle SECONDS]\n"
    "                     [--gain DB] [--plugin PATH]\n"
    "\n"
    "Visualizes live audio: by default the monitor of the default output, so what\n"
    "is playing on this computer is what you see. 'lumor devices' lists the names.\n"
    "The window title and the top band name what the desktop's player plays, as\n"
    "\"artist \u2013 title\" at each change of track (the latest to start when\n"
    "several play), or the device when none plays. Keys: 1 to 8 a shape, n and p\n"
    "the next and previous shape, [ and ] sensitivity down and up, f frame rate,\n"
    "F12 a picture into the pictures folder, i the track or device, h or ? the\n"
    "keys, F1 settings, F11 full screen, Escape quit. Needs a display.\n"
    "\n"
    "  --device NAME    the capture device\n"
    "  --no-mpris       name the device only: do not read the players on the\n"
    "                   session bus\n" LUMOR_VISUALIZATION_OPTIONS_HELP
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Capture(Invocation& call)
{
    std::string device;
    bool readPlayers = true;
    VisualizationOptions visualization;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (options.Is("--no-mpris")) {
                readPlayers = false;
                return true;
            }
            // The options shared with other visualizing commands are tried first; what they do not
            // take falls through to --device.
            if (ReadVisualizationOption(options, visualization))
                return true;
            if (!options.Is("--device", "-d"))
                return false;
            options.Value(device);
            return true;
        }))
        return *exit;

    // Locals are destroyed in reverse order, so the private copy outlives the host loaded from it,
    // and both outlive the capture and the watcher below.
    PrivatePlugin privateCopy;
    PluginHost host;
    std::string error;
    if (!LoadPrivatePlugin(call.PluginPath(), {}, visualization, privateCopy, host, error))
        return Fail(error);
    AudioCapture capture;
    if (!HasWindowTarget())
        return Fail("capture needs a display (DISPLAY or WAYLAND_DISPLAY)");
    if (!capture.Open(device, error))
        return Fail(error);
    // The callback holds the capture by reference, so the capture must stay declared before the
    // watcher. The watcher is built even with --no-mpris, but then it is neither started nor given
    // to the loop.
    MprisWatcher players([&](const std::string& line) { capture.SetNowPlaying(line); });
    if (!readPlayers)
        return RunVisualization(host, capture, privateCopy, visualization);
    players.Start();
    return RunVisualization(host, capture, privateCopy, visualization, &players);
}

}  // namespace lumor
