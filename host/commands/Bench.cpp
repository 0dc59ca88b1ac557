#include "host/Console.h"
#include "host/HostOptions.h"
#include "host/Interruption.h"
#include "host/OfflineRenderer.h"
#include "host/PluginHost.h"
#include "host/PrivatePlugin.h"
#include "host/SyntheticSpectrum.h"
#include "host/audio/AudioPlayer.h"
#include "host/audio/DemoTune.h"
#include "host/audio/SpectrumAnalyzer.h"
#include "host/video/VideoEncoder.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

// The bench drives the plug-in's own code, linked into lumor, so that Update can be
// timed apart from drawing; resources and settings come from a private copy of the module.
#include "core/Visualizer.h"
#include "field/SpectrumHistory.h"
#include "plugin/PluginEntry.h"

#include <lumor/GfxHooks.h>
#include <lumor/WinHooks.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace lumor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFps = 60;

const char* const kShapeNames[8] = {"Sphere",       "Dense Sphere", "Chamfer Plane",
                                    "Chamfer Box",  "Chamfer City", "Plane",
                                    "Box",          "City"};

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

struct FieldResult {
    bool ok = false;
    double fps = 0;
    double updateMs = 0;
};

struct BenchSetup {
    PluginHost* host;
    PrivatePlugin* settings;
    int warmup;
    int frames;
};

// One shape, one field size, one draw path: the exe's plug-in code on the private module.
FieldResult RunField(const BenchSetup& setup, int shape, int bands, lg::CapsProfile profile,
                     std::string& renderer)
{
    FieldResult result;
    std::string error;
    if (!setup.settings->Set("ObjType", shape, error) ||
        !setup.settings->Set("TimeRes", bands, error) ||
        !setup.settings->Set("SpectRes", bands, error))
        return result;
    lg::SetCapsProfile(profile);
    ModuleRecord* record = GetPluginModule();
    record->parentWindow = setup.host->HostWindow();
    record->moduleInstance = static_cast<HINSTANCE>(setup.host->Handle());
    lw::SetClock(OfflineRenderer::kClockStart);
    if (OnInit(record) == 0 && TheVisualizer()) {
        Visualizer* visualizer = TheVisualizer();
        if (renderer.empty() && visualizer->GetDevice())
            renderer = lg::RendererString(visualizer->GetDevice());
        uint8_t spectrum[kSpectrumBands];
        std::vector<double> frameSeconds;
        std::vector<double> updateSeconds;
        Clock::time_point last = Clock::now();
        const int total = setup.warmup + setup.frames;
        for (int frame = 0; frame < total && !Interrupted(); ++frame) {
            lw::SetClock(FrameTime(OfflineRenderer::kClockStart, frame, kFps));
            FillSyntheticSpectrum(frame, kFps, spectrum);
            visualizer->GetSpectrumHistory()->AddFrame(spectrum);
            double cpu = ThreadCpuSeconds();
            visualizer->Update();
            double updated = ThreadCpuSeconds();
            visualizer->Render();
            setup.host->PumpMessages();
            Clock::time_point now = Clock::now();
            if (frame >= setup.warmup) {
                frameSeconds.push_back(std::chrono::duration<double>(now - last).count());
                updateSeconds.push_back(updated - cpu);
            }
            last = now;
        }
        double frameTime = Median(frameSeconds);
        result.ok = frameTime > 0;
        result.fps = frameTime > 0 ? 1.0 / frameTime : 0;
        result.updateMs = Median(updateSeconds) * 1000.0;
    }
    OnQuit(record);
    setup.host->PumpMessages();  // the quit message of the closed window
    lg::SetCapsProfile(lg::CapsProfile::Real);
    return result;
}

// Offline render speed as a multiple of real time.
double RenderSpeed(const std::string& pluginPath, const AudioClip& tune, int width, int height,
                   int64_t frames, bool encode, std::string& error)
{
    OfflineRenderer::Job job;
    job.pluginPath = pluginPath;
    job.audio = &tune;
    job.fps = kFps;
    job.range = {0, frames};
    job.size = {width, height};
    job.progress = false;
    std::string videoPath;
    std::error_code ec;
    if (encode)
        videoPath = (std::filesystem::temp_directory_path(ec) /
                     ("lumor-bench-" + std::to_string(getpid()) + ".mp4"))
                        .string();
    VideoEncoder encoder;
    auto sink = [&](int64_t frame, const uint8_t* rgba, int w, int h, std::string& sinkError) {
        if (!encode)
            return true;
        if (frame == 0 && !encoder.Open(videoPath, w, h, kFps, &tune, sinkError))
            return false;
        return encoder.AddFrame(rgba, sinkError);
    };
    Clock::time_point start = Clock::now();
    bool ok = OfflineRenderer(job).Run(sink, error) && (!encode || encoder.Finish(error));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (encode)
        std::filesystem::remove(videoPath, ec);
    if (!ok || seconds <= 0)
        return -1;
    return (static_cast<double>(frames) / kFps) / seconds;
}

}  // namespace

const char* const kBenchHelp =
    "usage: lumor bench [--frames N] [--quick] [--plugin PATH]\n"
    "\n"
    "Measures the renderer at 800x600 for each of the eight shapes with 60x60 and\n"
    "130x130 bands by rows, drawn instanced and one by one: the median frame rate,\n"
    "the median CPU time of the per-frame update, and their ratio. Then the offline\n"
    "render speed, the spectrum's cost and the play mode's latency.\n"
    "\n"
    "  --frames N       measured frames per row, after a warm-up (default 100)\n"
    "  --quick          20 frames per row and shorter renders\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";


int Bench(Invocation& call)
{
    int frames = 100;
    bool quick = false;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (options.Is("--frames"))
                options.IntValue(1, 100000, frames);
            else if (options.Is("--quick"))
                quick = true;
            else
                return false;
            return true;
        }))
        return *exit;
    const std::string& pluginPath = call.PluginPath();
    if (quick && frames == 100)
        frames = 20;

    std::string error;
    PrivatePlugin settings;
    if (!settings.Create(pluginPath, error))
        return Fail(error);
    if (!settings.Set("ScreenX", kWidth, error) || !settings.Set("ScreenY", kHeight, error) ||
        !settings.Set("FullScreen", 0, error))
        return Fail(error);

    lw::SetHeadless(true);
    lw::UseManualClock(OfflineRenderer::kClockStart);
    lg::SetSwapInterval(0);
    std::string renderer;
    FieldResult results[2][8][2];
    const bool terminal = isatty(2) != 0;
    {
        PluginHost host;
        if (!settings.Load(host, error))
            return Fail(error);
        BenchSetup setup{&host, &settings, quick ? 5 : 20, frames};

        const int sizes[2] = {60, 130};
        for (int s = 0; s < 2; ++s) {
            for (int shape = 0; shape < 8 && !Interrupted(); ++shape) {
                results[s][shape][0] =
                    RunField(setup, shape, sizes[s], lg::CapsProfile::Real, renderer);
                results[s][shape][1] =
                    RunField(setup, shape, sizes[s], lg::CapsProfile::Vs20NoInst, renderer);
                if (terminal)
                    std::fprintf(stderr, "\rbench: %d of 16 field rows", s * 8 + shape + 1);
            }
        }
        if (terminal)
            std::fprintf(stderr, "\n");
    }
    if (Interrupted())
        return kExitFailure;

    std::printf("GL renderer: %s\n", renderer.empty() ? "(no device)" : renderer.c_str());
    std::printf("Field at %dx%d: median of %d frames after warm-up; update = CPU time of the "
                "per-frame update\n\n",
                kWidth, kHeight, frames);
    std::printf("%-14s %-8s %12s %10s %12s %10s %7s\n", "shape", "field", "instanced", "update",
                "one-by-one", "update", "ratio");
    std::printf("%-14s %-8s %12s %10s %12s %10s %7s\n", "", "", "fps", "ms", "fps", "ms", "");
    const char* sizeNames[2] = {"60x60", "130x130"};
    for (int s = 0; s < 2; ++s) {
        for (int shape = 0; shape < 8; ++shape) {
            const FieldResult& inst = results[s][shape][0];
            const FieldResult& one = results[s][shape][1];
            auto cell = [](const FieldResult& r, bool fps) {
                char text[32];
                if (!r.ok)
                    std::snprintf(text, sizeof text, "failed");
                else
                    std::snprintf(text, sizeof text, fps ? "%.1f" : "%.3f",
                                  fps ? r.fps : r.updateMs);
                return std::string(text);
            };
            char ratio[32] = "-";
            if (inst.ok && one.ok && one.fps > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", inst.fps / one.fps);
            std::printf("%-14s %-8s %12s %10s %12s %10s %7s\n", kShapeNames[shape],
                        sizeNames[s], cell(inst, true).c_str(), cell(inst, false).c_str(),
                        cell(one, true).c_str(), cell(one, false).c_str(), ratio);
        }
    }
    std::fflush(stdout);

    // Offline rendering, as a multiple of real time.
    const int64_t renderFrames = quick ? 30 : 180;
    AudioClip tune = SynthesizeDemoTune(static_cast<double>(renderFrames) / kFps + 0.1, 48000);
    std::printf("\nOffline render at %d fps (%lld frames, default field), x real time:\n", kFps,
                static_cast<long long>(renderFrames));
    std::printf("%-10s %14s %14s\n", "size", "frames only", "with MP4");
    const int renderSizes[2][2] = {{800, 600}, {1280, 960}};
    for (const auto& size : renderSizes) {
        double plain = RenderSpeed(pluginPath, tune, size[0], size[1], renderFrames, false, error);
        double encoded = RenderSpeed(pluginPath, tune, size[0], size[1], renderFrames, true, error);
        auto speed = [](double x) {
            char text[32];
            if (x < 0)
                std::snprintf(text, sizeof text, "failed");
            else
                std::snprintf(text, sizeof text, "%.2fx", x);
            return std::string(text);
        };
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", size[0], size[1]);
        if (Interrupted())
            return kExitFailure;
        std::printf("%-10s %14s %14s\n", name, speed(plain).c_str(), speed(encoded).c_str());
    }

    // The spectrum, as play mode computes it once per frame.
    SpectrumAnalyzer analyzer;
    uint8_t spectrum[kSpectrumBands];
    const std::vector<float>& mono = tune.Mono();
    const int spectrumRuns = quick ? 500 : 5000;
    double cpu = ThreadCpuSeconds();
    for (int i = 0; i < spectrumRuns; ++i)
        analyzer.Compute(mono.data(), static_cast<int64_t>(mono.size()),
                         SpectrumAnalyzer::kWindowSize + (i * 800) % 48000, spectrum);
    double spectrumUs = (ThreadCpuSeconds() - cpu) / spectrumRuns * 1e6;
    std::printf("\nSpectrum (1152-sample FFT, 576 values): %.1f us per frame\n", spectrumUs);

    // Play mode: the spectrum ends at the sample being heard (the device's stated latency
    // already taken off), so a sample shows after one frame's drawing plus the wait for the
    // display's next refresh.
    double drawMs = results[0][3][0].ok ? 1000.0 / results[0][3][0].fps : 0;
    AudioPlayer player;
    double outputMs = -1;
    if (player.Open(tune, error))
        outputMs = player.LatencySeconds() * 1000.0;
    const double refreshMs = 1000.0 / 60.0;
    std::printf("Play mode, heard to shown (default field): drawing %.1f ms + up to %.1f ms "
                "to the next refresh = %.1f to %.1f ms",
                drawMs, refreshMs, drawMs, drawMs + refreshMs);
    if (outputMs >= 0)
        std::printf("; output buffer %.1f ms (corrected)\n", outputMs);
    else
        std::printf("; no audio output to state its latency\n");
    return kExitOk;
}

}  // namespace lumor
