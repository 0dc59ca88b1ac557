// How far play mode's picture is from its sound: the player itself, its window off any
// display, playing the demo tune to SDL's dummy audio driver, which takes the sound at the
// rate a device plays it.
#pragma once

#include "host/app/HostOptions.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace lumor {

class BenchReport;

struct PlaySync {
    bool ok = false;
    // Each frame's picture shown less its sound heard, the median; positive: the picture
    // later. Then how far from the sound 95% of the frames are, either way.
    double medianMs = 0;
    double within95Ms = 0;
    int frames = 0;  // counted
    std::string error;
};

// Play mode with `workers` play workers (1: the player draws), for a few seconds of the
// tune, counting the frames after the first seconds, in which the sound's hold-back finds
// its length. `scratch` holds the run's user settings, so the user's are not touched.
PlaySync MeasurePlaySync(const std::string& pluginPath, FrameSize size, int workers,
                         const std::filesystem::path& scratch);

// The play rows' sync line for `size`: the default design, and one context beside it.
void PlaySyncRow(const std::string& pluginPath, BenchReport& report, FrameSize size,
                 int defaultWorkers, const std::filesystem::path& scratch);

// The child's side: {"offsets_ms": [...]} or {"error": ...}.
nlohmann::json PlaySyncProcess(const std::string& pluginPath, const nlohmann::json& role);

}  // namespace lumor
