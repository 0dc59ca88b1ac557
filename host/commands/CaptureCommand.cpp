/*
 * Shows live audio through the plug-in: reads the options, loads the plug-in, opens the capture
 * device and runs the loop until it ends. The loop asks an adapter for spectra, and the adapter
 * turns the newest captured samples into one at each request. Each step that fails prints one line
 * and ends the command, so the later steps can rely on the earlier ones.
 */
#include "host/commands/CaptureCommand.h"

#include "host/Console.h"
#include "host/HostOptions.h"
#include "host/PluginHost.h"
#include "host/VisualizationLoop.h"
#include "host/audio/AudioCapture.h"
#include "host/audio/SpectrumAnalyzer.h"

namespace lumor {
namespace {

// Adapts an open capture to the interface the loop reads. It holds no queue: each request looks at
// the latest window of samples.
class CaptureSource : public SoundSource {
public:
    explicit CaptureSource(const AudioCapture& capture) : capture_(capture) {}

    void Spectrum(uint8_t out[576]) override
    {
        capture_.Latest(window_, SpectrumAnalyzer::kWindowSize);
        analyzer_.Compute(window_, SpectrumAnalyzer::kWindowSize, SpectrumAnalyzer::kWindowSize,
                          out);
    }
    // Live audio has no end of its own, so the source never ends the loop.
    bool Finished() override { return false; }
    std::string Title() const override { return "live: " + capture_.DeviceName(); }

private:
    // Not owned: the capture must outlive this object, which Run ensures by declaring it first.
    const AudioCapture& capture_;
    SpectrumAnalyzer analyzer_;
    // Zeroed so that the window holds silence before the first samples are copied in.
    float window_[SpectrumAnalyzer::kWindowSize] = {};
};

}  // namespace

const char* CaptureCommand::Help()
{
    return "usage: lumor capture [--device NAME] [--plugin PATH]\n"
           "\n"
           "Visualizes live audio: by default the monitor of the default output, so what\n"
           "is playing on this computer is what you see. 'lumor devices' lists the names.\n"
           "\n"
           "  --device NAME    the capture device\n"
           "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";
}

int CaptureCommand::Run(const std::vector<std::string>& args)
{
    HostOptions options(args);
    std::string device;
    std::string pluginPath;
    // An unknown argument sets the failed state, which ends the loop; the message is printed once,
    // below it.
    while (!options.Done() && !options.Failed()) {
        if (options.Is("--help", "-h")) {
            Console::Print(Help());
            return kExitOk;
        } else if (options.Is("--device", "-d")) {
            options.Value(device);
        } else if (options.Is("--plugin")) {
            options.Value(pluginPath);
        } else {
            options.Fail("unknown argument " + options.Peek());
        }
    }
    if (options.Failed())
        return Console::Usage("capture", options.Error());
    if (pluginPath.empty())
        pluginPath = PluginHost::DefaultPluginPath();

    PluginHost host;
    std::string error;
    if (!host.Load(pluginPath, error))
        return Console::Fail(error);
    AudioCapture capture;
    if (!capture.Open(device, error))
        return Console::Fail(error);
    CaptureSource source(capture);
    return VisualizationLoop::Run(host, source);
}

}  // namespace lumor
