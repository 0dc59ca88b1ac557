// The most this machine draws in play mode, encoding nothing: several processes of two
// raster threads each, drawing play mode's frames side by side on one context each; their
// rates summed.
#pragma once

#include "host/bench/BenchRows.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lumor {

constexpr int kCeilingProcesses = 4;

// -1 when a process failed.
double CeilingFps(const BenchRows& rows, FrameSize size);
// A process of the ceiling, in the child: the role CeilingFps gives answered with its
// rate, {"fps": ...}, or with {"error": ...}.
nlohmann::json CeilingProcess(const std::string& pluginPath, const nlohmann::json& role);

}  // namespace lumor
