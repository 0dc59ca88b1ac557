/*
 * Renders the synthesized tune to a video and a contact sheet, or plays it in a window when one is
 * asked for and a display is there. The whole tune is made once as a clip, which either moves into
 * the playlist or is shared by the renderer and the encoder. The renderer drives the second path:
 * it hands each frame to a sink that opens the outputs on frame 0 and then feeds both. The folder
 * is made and tested before the first frame is drawn.
 */
#include "host/commands/DemoCommand.h"

#include "host/Console.h"
#include "host/HostOptions.h"
#include "host/OfflineRenderer.h"
#include "host/PluginHost.h"
#include "host/Playlist.h"
#include "host/VisualizationLoop.h"
#include "host/audio/DemoTune.h"
#include "host/video/ContactSheet.h"
#include "host/video/VideoEncoder.h"

#include <lumor/WinHooks.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

constexpr int kRate = 48000;
constexpr int kFps = 60;

// Tells whether a window could be shown. An SDL driver of offscreen or dummy overrules the display
// variables, since SDL would then put nothing on screen even where a display exists.
bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy"))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

const char* DemoCommand::Help()
{
    return "usage: lumor demo [-o DIR] [--window] [--duration S] [--plugin PATH]\n"
           "\n"
           "Synthesizes the built-in demo tune and renders it to DIR/demo.mp4, with\n"
           "DIR/demo.png, a contact sheet of twelve frames and their times.\n"
           "\n"
           "  -o, --output DIR   where the two files go (default: out)\n"
           "  --window           play the tune in a window instead (needs a display)\n"
           "  --duration S       length of the tune in seconds (default 20)\n"
           "  --plugin PATH      the plug-in (default: Lumor.so beside lumor)\n"
           "  --quiet            no progress bar\n";
}

int DemoCommand::Run(const std::vector<std::string>& args)
{
    HostOptions options(args);
    std::string dir = "out";
    std::string pluginPath;
    bool window = false;
    bool quiet = false;
    double seconds = 20.0;
    // Options may come in any order and may repeat; the last value given stays.
    while (!options.Done() && !options.Failed()) {
        if (options.Is("--help", "-h")) {
            Console::Print(Help());
            return kExitOk;
        } else if (options.Is("--output", "-o")) {
            options.Value(dir);
        } else if (options.Is("--window", "-w")) {
            window = true;
        } else if (options.Is("--duration")) {
            options.SecondsValue(seconds);
        } else if (options.Is("--plugin")) {
            options.Value(pluginPath);
        } else if (options.Is("--quiet", "-q")) {
            quiet = true;
        } else {
            options.Fail("unknown argument " + options.Peek());
        }
    }
    if (options.Failed())
        return Console::Usage("demo", options.Error());
    // Also bounds the memory of the clip, which is synthesized whole: 600 seconds at 48000 Hz are
    // 28800000 sample frames.
    if (seconds < 1.0 || seconds > 600.0)
        return Console::Usage("demo", "--duration must be from 1 to 600 seconds");
    if (dir.empty())
        return Console::Usage("demo", "-o needs a folder");
    if (pluginPath.empty())
        pluginPath = PluginHost::DefaultPluginPath();

    AudioClip tune = DemoTune::Synthesize(seconds, kRate);
    std::string error;
    if (window) {
        if (HasDisplay()) {
            PluginHost host;
            if (!host.Load(pluginPath, error))
                return Console::Fail(error);
            Playlist playlist;
            // The clip is given away here, which is fine because each path from this point
            // returns. The render below is reached only with the clip untouched.
            playlist.AddClip(std::move(tune), "demo tune");
            if (!playlist.Start(error))
                return Console::Fail(error);
            return VisualizationLoop::Run(host, playlist);
        }
        std::fprintf(stderr, "lumor: no display for --window; rendering the demo instead\n");
    }

    std::error_code ec;
    // A folder that already exists is no error. The second test catches a path that names
    // something other than a folder.
    fs::create_directories(dir, ec);
    // When creation failed, the || skips the second test, so `ec` still holds the creation's error
    // for the message.
    if (ec || !fs::is_directory(dir, ec))
        return Console::Fail("cannot make the folder " + dir + (ec ? ": " + ec.message() : ""));
    // An existing folder passes the tests above even when it is read-only, so write permission is
    // asked for separately.
    if (access(dir.c_str(), W_OK) != 0)
        return Console::Fail("cannot write to " + dir + ": permission denied");
    const std::string videoPath = (fs::path(dir) / "demo.mp4").string();
    const std::string sheetPath = (fs::path(dir) / "demo.png").string();

    // Rounded down to whole frames: 72400 samples at 48000 Hz make 90.5 frames, so 90 are
    // rendered.
    const int64_t frames = static_cast<int64_t>(
        std::floor(static_cast<double>(tune.FrameCount()) * kFps / tune.SampleRate()));
    OfflineRenderer::Job job;
    job.pluginPath = pluginPath;
    // The job and the encoder point to this same clip; it must stay alive and unmoved until Finish
    // returns.
    job.audio = &tune;
    job.fps = kFps;
    // The range starts at 0, which the sink depends on to open its outputs.
    job.range = {0, frames};
    job.progress = !quiet;

    VideoEncoder encoder;
    std::unique_ptr<ContactSheet> sheet;
    auto sink = [&](int64_t frame, const uint8_t* rgba, int width, int height,
                    std::string& sinkError) {
        if (frame == 0) {
            // Tested before the encoder opens, so that an odd size such as 801x600 is refused with
            // its numbers in the message and the video is not begun.
            if (width % 2 || height % 2) {
                sinkError = "an MP4 needs an even width and height; the picture is " +
                            std::to_string(width) + "x" + std::to_string(height);
                return false;
            }
            if (!encoder.Open(videoPath, width, height, kFps, &tune, sinkError))
                return false;
            // Made only now because it needs the picture's size; the total frame count lets it
            // choose its frames across the whole tune.
            sheet = std::make_unique<ContactSheet>(frames, kFps, width, height);
        }
        // The sheet takes just the frames it wants, while the encoder gets every one.
        if (sheet->Wants(frame))
            sheet->Add(frame, rgba);
        return encoder.AddFrame(rgba, sinkError);
    };
    // The || keeps Finish from running after a failed render, so `error` keeps the render's
    // reason.
    if (!OfflineRenderer::Run(job, sink, error) || !encoder.Finish(error))
        return Console::Fail(error);
    // Dereferenced without a test: the duration check guarantees frames, and a successful run has
    // passed frame 0 through the sink.
    if (!sheet->Write(sheetPath, error))
        return Console::Fail(error);
    Console::Print("wrote " + videoPath + " and " + sheetPath + "\n");
    return kExitOk;
}

}  // namespace lumor
