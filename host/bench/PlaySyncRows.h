// How far play mode's picture is from its sound: the player itself, its window off any
// display, playing the demo tune to SDL's dummy audio driver, which takes the sound at the
// rate a device plays it.
#pragma once

#include "host/app/FrameSize.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace lumor {

class BenchReport;

// The play rows' sync line for `size`: the default design, and one context beside it.
// Each runs a few seconds of the tune, counting the frames after the first seconds, in
// which the sound's hold-back finds its length. `scratch` holds the runs' user settings,
// so the user's are not touched.
void PlaySyncRow(const std::string& pluginPath, BenchReport& report, FrameSize size,
                 int defaultWorkers, const std::filesystem::path& scratch);

// The child's side: {"offsets_ms": [...]} or {"error": ...}.
nlohmann::json PlaySyncProcess(const std::string& pluginPath, const nlohmann::json& role);

}  // namespace lumor
