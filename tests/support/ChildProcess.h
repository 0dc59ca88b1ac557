// Helper processes that tests start: a display server, a window manager, a sound server.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Forks and execs `argv` (looked up on the PATH of `env`) with exactly `env`, stdin from
// /dev/null and stdout and stderr appended to `log`; `keepFd` stays open across the exec.
// The child is killed when the test process ends, however it ends. Its pid, or -1.
int SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log, int keepFd = -1);
