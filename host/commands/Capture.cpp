/*
 * Runs the visualization on live audio. The options are read first, then the plug-in is loaded and
 * the device opened, so a usage error ends the command before either is touched. The opened
 * capture itself is the sound source given to the loop, whose result becomes the exit code.
 */
#include "host/Console.h"
#include "host/PluginHost.h"
#include "host/VisualizationLoop.h"
#include "host/audio/AudioCapture.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

namespace lumor {

const char* const kCaptureHelp =
    "usage: lumor capture [--device NAME] [--plugin PATH]\n"
    "\n"
    "Visualizes live audio: by default the monitor of the default output, so what\n"
    "is playing on this computer is what you see. 'lumor devices' lists the names.\n"
    "The top band names the device at the start. Keys: i the device, h or ? the\n"
    "keys, F1 settings, F11 full screen, Escape quit.\n"
    "\n"
    "  --device NAME    the capture device\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Capture(Invocation& call)
{
    std::string device;
    // Returning false hands an argument back to ReadOptions, which reports it as unknown.
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (!options.Is("--device", "-d"))
                return false;
            options.Value(device);
            return true;
        }))
        return *exit;

    PluginHost host;
    if (!call.Load(host))
        return kExitFailure;
    AudioCapture capture;
    std::string error;
    // `device` is still empty here when --device was not given.
    if (!capture.Open(device, error))
        return Fail(error);
    return RunVisualization(host, capture);
}

}  // namespace lumor
