// Helper processes that tests start: a display server, a window manager, a sound server.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Forks and execs `argv` (looked up on the PATH of `env`) with exactly `env`, stdin from
// /dev/null and stdout and stderr appended to `log`; `keepFd` stays open across the exec.
// The child is killed when the test process ends, however it ends. Its pid, or -1.
int SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log, int keepFd = -1);

// Polls `ready` until it holds, for up to 30 s. A child that exits meanwhile gave up (its
// log says why): `pid` becomes -1 and the answer is false.
bool WaitUntilChildReady(int& pid, const std::function<bool()>& ready);
