// Start-up, launch to the first presented frame with the shader cache cold and warm, and
// a change of shape as play and capture make it.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace lumor {

class BenchReport;

// Launches timed for the warm start-up figure.
constexpr int kWarmStartups = 5;

void StartupRows(const std::string& pluginPath, BenchReport& report,
                 const std::filesystem::path& scratch);
// The launched child's side: its first frame drawn, answered as {"presented_ns": ...} on
// the monotonic clock, or {"error": ...}.
nlohmann::json FirstFrameProcess(const std::string& pluginPath);

}  // namespace lumor
