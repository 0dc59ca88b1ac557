// A child of `lumor bench`: this program again, for one measurement that needs a process
// of its own (a launch timed from outside, a process of the ceiling). Its role goes to it
// on the child's channel as one JSON line, and its answer comes back the same way.
#pragma once

#include "host/app/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lumor {

// Starts the child with `extraEnv` and hands it `role`.
bool StartBenchChild(ChildProcess& child, const std::string& pluginPath, const nlohmann::json& role,
                     std::vector<std::string> extraEnv = {});
// Its answer once it has ended well; null when it failed or said nothing.
nlohmann::json BenchChildAnswer(ChildProcess& child);

// The child's side: reads its role on `channel`, measures, answers; the exit status.
int RunBenchChild(int channel, const std::string& pluginPath);

// Runs `program` (a name on the PATH; empty: this program) with `args` and the
// environment's `extraEnv`, its output dropped; the exit status, or -1.
int RunProgram(const std::string& program, std::vector<std::string> args,
               std::vector<std::string> extraEnv = {});

}  // namespace lumor
