/*
 * Measures how far play mode's picture is from its sound, by running the player in a child process
 * on a demo tune. PlaySyncRow chooses the worker counts, MeasurePlaySync starts a child for each
 * and turns its offsets into a median and a 95% bound, and PlaySyncProcess is what runs in the
 * child. The two ends share only the JSON role and answer. The worker count is not in the role but
 * in the child's environment.
 */
#include "host/bench/PlaySyncRows.h"

#include "host/app/ChildProcess.h"
#include "host/audio/DemoTune.h"
#include "host/bench/BenchChild.h"
#include "host/bench/BenchReport.h"
#include "host/bench/BenchRows.h"
#include "host/play/VisualizationLoop.h"
#include "host/playlist/Playlist.h"
#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"

#include <lumor/SettingsFile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace lumor {
namespace {

// Goes to the child as the length of the tune and also scales the settling part below, so it has
// to stay above kSettleSeconds for frames to be left to count.
constexpr double kTuneSeconds = 9.0;
// The hold-back starts at what the workers are expected to take and is measured over
// 30 frames, twice, before it moves.
constexpr double kSettleSeconds = 3.0;

// The result of one child's run. ok is set last, once the figures are filled in; each earlier
// return leaves a reason in error.
struct PlaySync {
    bool ok = false;
    // Each frame's picture shown less its sound heard, the median; positive: the picture
    // later. Then how far from the sound 95% of the frames are, either way.
    double medianMs = 0;
    double within95Ms = 0;
    int frames = 0;  // counted
    std::string error;
};

// Play mode with `workers` play workers (1: the player draws).
PlaySync MeasurePlaySync(const std::string& pluginPath, FrameSize size, int workers,
                         const std::filesystem::path& scratch)
{
    PlaySync sync;
    std::error_code ec;
    // A settings folder of the child's own, passed as XDG_CONFIG_HOME, keeps the player's settings
    // for the run apart from the user's. It is removed once the child has answered.
    const std::filesystem::path config = scratch / "play-sync-settings";
    std::filesystem::create_directories(config, ec);
    const nlohmann::json role = {{"role", "play-sync"},
                                 {"width", size.width},
                                 {"height", size.height},
                                 {"seconds", kTuneSeconds}};
    ChildProcess child;
    // SDL's dummy audio and offscreen video drivers let the player run without a sound device or a
    // visible window.
    if (!StartBenchChild(child, pluginPath, role,
                         {"LUMOR_PLAY_WORKERS=" + std::to_string(workers), "SDL_AUDIODRIVER=dummy",
                          "SDL_VIDEODRIVER=offscreen", "XDG_CONFIG_HOME=" + config.string()})) {
        sync.error = "the player did not start";
        return sync;
    }
    const nlohmann::json answer = BenchChildAnswer(child);
    std::filesystem::remove_all(config, ec);
    if (!answer.is_object() || !answer.contains("offsets_ms")) {
        // The child's own error is passed on if it gave one; an answer that is not an object has
        // nothing to look up.
        sync.error = answer.is_object() ? answer.value("error", "no answer") : "no answer";
        return sync;
    }
    // The settling part is cut by share and not by time, as the offsets carry no time stamps: of
    // 540 offsets the first 540 * 3 / 9 = 180 go and 360 are counted.
    std::vector<double> offsets = answer["offsets_ms"].get<std::vector<double>>();
    // The frames come evenly through the run: the settling seconds are the first part.
    offsets.erase(offsets.begin(),
                  offsets.begin() +
                      static_cast<std::ptrdiff_t>(offsets.size() * kSettleSeconds / kTuneSeconds));
    // Tested after the cut, because the median and the bound below index into the list.
    if (offsets.empty()) {
        sync.error = "no frame was shown";
        return sync;
    }
    // Sorted as a copy with the signs kept, since the median must tell a late picture from an
    // early one. With an even count the upper of the two middle values is taken.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sync.medianMs = sorted[sorted.size() / 2];
    // The bound covers both directions, so the signs are dropped now that the median is taken: -12
    // ms and 12 ms count as equally far.
    for (double& offset : offsets)
        offset = std::fabs(offset);
    std::sort(offsets.begin(), offsets.end());
    // With 360 offsets this is index 342 of the sorted distances. A single offset gives index 0.
    sync.within95Ms = offsets[std::min(offsets.size() - 1, offsets.size() * 95 / 100)];
    sync.frames = static_cast<int>(offsets.size());
    sync.ok = true;
    return sync;
}

}  // namespace

void PlaySyncRow(const std::string& pluginPath, BenchReport& report, FrameSize size,
                 int defaultWorkers, const std::filesystem::path& scratch)
{
    const std::string name = SizeName(size);
    std::vector<int> designs = {1};
    // The default design goes first and the drawing player second, as a comparison. With a default
    // of 1 the two are the same and one run does.
    if (defaultWorkers > 1)
        designs.insert(designs.begin(), defaultWorkers);
    for (int workers : designs) {
        const PlaySync sync = MeasurePlaySync(pluginPath, size, workers, scratch);
        const std::string label = workers > 1 ? std::to_string(workers) + " procs" : "1";
        if (!sync.ok) {
            Line("%-10s %-9s sync failed: %s", name.c_str(), label.c_str(), sync.error.c_str());
            continue;
        }
        Line("%-10s %-9s picture after its sound: median %.1f ms, 95%% of %d frames within "
             "%.1f ms",
             name.c_str(), label.c_str(), sync.medianMs, sync.frames, sync.within95Ms);
        // The default's figures get the plain keys whatever its worker count, so they can be found
        // without knowing it.
        const std::string suffix = workers == defaultWorkers ? "" : "_one_context";
        report.Play(name, "sync_ms" + suffix, sync.medianMs);
        report.Play(name, "sync_ms_95" + suffix, sync.within95Ms);
    }
}

nlohmann::json PlaySyncProcess(const std::string& pluginPath, const nlohmann::json& role)
{
    const int width = role.at("width").get<int>();
    const int height = role.at("height").get<int>();
    Playlist playlist;
    playlist.AddStream(std::make_shared<DemoTune>(role.at("seconds").get<double>()), "demo tune");
    std::vector<double> offsets;
    VisualizationOptions options;
    // The player writes through this pointer, so the vector has to live until RunVisualization has
    // returned.
    options.syncOffsets = &offsets;
    PrivatePlugin copy;
    PluginHost host;
    std::string error;
    if (!LoadPrivatePlugin(
            pluginPath,
            {{LUMOR_KEY_SCREEN_X, width}, {LUMOR_KEY_SCREEN_Y, height}, {LUMOR_KEY_FULL_SCREEN, 0}},
            options, copy, host, error))
        return {{"error", error}};
    // Needs the loaded plug-in copy, so it follows LoadPrivatePlugin, and it comes before Start so
    // that the hold-back is in place when the tune begins.
    HoldBackForPlayWorkers(playlist, copy);
    if (!playlist.Start(error))
        return {{"error", error}};
    if (RunVisualization(host, playlist, copy, options) != 0)
        return {{"error", "the player failed"}};
    // From seconds to the milliseconds the answer's key promises: 0.012 becomes 12.
    for (double& offset : offsets)
        offset *= 1000.0;
    return {{"offsets_ms", offsets}};
}

}  // namespace lumor
