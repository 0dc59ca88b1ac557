#include "host/bench/StartupRows.h"

#include "host/app/Interruption.h"
#include "host/audio/SyntheticSpectrum.h"
#include "host/bench/BenchChild.h"
#include "host/bench/BenchReport.h"
#include "host/bench/BenchRows.h"
#include "host/play/VisualizationLoop.h"
#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/plugin/ShapeNames.h"
#include "host/render/OfflineRenderer.h"

#include <lumor/GfxHooks.h>
#include <lumor/SettingsFile.h>
#include <lumor/WinHooks.h>

#include <chrono>
#include <vector>

namespace fs = std::filesystem;

namespace lumor {
namespace {

using Clock = std::chrono::steady_clock;

// From launch to the first presented frame, in ms; -1 on failure. The shader cache is
// the folder given, so a first run finds it cold and a second one warm.
double StartupMs(const std::string& pluginPath, const fs::path& cache)
{
    ChildProcess child;
    const int64_t launched = MonotonicNs();
    if (!StartBenchChild(child, pluginPath, {{"role", "first-frame"}},
                         {"MESA_SHADER_CACHE_DIR=" + cache.string()}))
        return -1;
    const nlohmann::json answer = BenchChildAnswer(child);
    const int64_t presented = answer.is_object() ? answer.value("presented_ns", int64_t{0}) : 0;
    return presented > launched ? static_cast<double>(presented - launched) / 1e6 : -1;
}

// What a change of shape costs in play and capture, in ms: the plug-in stopped and started
// again on its private settings with another shape, and its first frame drawn to its end
// (a glFinish at its Present). The median of a change to each shape, after one change
// that warms the shader cache and the process; -1 on failure.
double ShapeChangeMs(const std::string& pluginPath, std::string& error)
{
    const lg::SwitchScope scope(RowSwitches([](lg::PlatformSwitches& switches) {
        switches.headless = true;
        switches.frameTiming = lg::FrameTiming::Frames;
    }));
    PrivatePlugin copy;
    PluginHost host;
    if (!LoadPrivatePlugin(pluginPath, {}, {}, copy, host, error))
        return -1;
    if (!host.Init()) {
        host.Quit();
        error = "the plug-in could not open its window";
        return -1;
    }
    uint8_t spectrum[kSpectrumBands];
    int64_t frame = 0;
    auto draw = [&](int frames) {
        for (int i = 0; i < frames && !Interrupted(); ++i) {
            FillSyntheticSpectrum(frame++, kBenchFps, spectrum);
            host.PumpMessages();
            host.Render(spectrum);
        }
    };
    draw(30);
    std::vector<double> ms;
    bool ok = true;
    for (int change = 0; change <= kShapeCount && ok && !Interrupted(); ++change) {
        ok = copy.Set(LUMOR_KEY_OBJ_TYPE, change % kShapeCount, error);
        const Clock::time_point start = Clock::now();
        host.Quit();
        ok = ok && host.Init();
        draw(1);
        if (change > 0)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        draw(10);
    }
    host.Quit();
    if (!ok && error.empty())
        error = "the plug-in could not open its window";
    return ok && !ms.empty() ? Median(ms) : -1;
}

}  // namespace

void StartupRows(const std::string& pluginPath, BenchReport& report, const fs::path& scratch)
{
    std::string error;
    // Start-up. The first launch fills the fresh cache; the warm figure is the median of a
    // few launches, since one is at the mercy of whatever else the machine runs meanwhile.
    const fs::path cache = scratch / "shader-cache";
    const double cold = StartupMs(pluginPath, cache);
    std::vector<double> warmMs;
    for (int i = 0; i < kWarmStartups && !Interrupted(); ++i) {
        warmMs.push_back(StartupMs(pluginPath, cache));
        if (warmMs.back() < 0)
            break;
    }
    const double warm = warmMs.empty() || warmMs.back() < 0 ? -1 : Median(warmMs);
    Line("\nStart-up, launch to the first presented frame: %.0f ms with a cold shader cache, "
         "%.0f ms with a warm one",
         cold, warm);
    report.Add("startup.cold_ms", cold);
    report.Add("startup.warm_ms", warm);

    // A change of shape in play and capture, with the shader cache warm from the rows above.
    const double shapeChange = ShapeChangeMs(pluginPath, error);
    if (shapeChange < 0)
        Line("\nChange of shape: failed: %s", error.c_str());
    else
        Line("\nChange of shape, from the key to its first frame drawn (plug-in stopped and "
             "started again): %.0f ms",
             shapeChange);
    report.Add("shape_change_ms", shapeChange);
}

nlohmann::json FirstFrameProcess(const std::string& pluginPath)
{
    OfflineRenderer::Job job;
    job.pluginPath = pluginPath;
    job.range = {0, 1};
    job.progress = false;
    int64_t presented = 0;
    job.drawn = [&](int64_t) { presented = MonotonicNs(); };
    std::string error;
    if (!OfflineRenderer(job).Run({}, error))
        return {{"error", error}};
    return {{"presented_ns", presented}};
}

}  // namespace lumor
