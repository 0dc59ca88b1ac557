// The one line a command prints when it fails, and the exit codes behind it.
#pragma once

#include <string>

namespace lumor {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// "lumor: <line>" on standard error; returns kExitFailure.
int Fail(const std::string& line);
// "lumor <command>: <line> (see 'lumor <command> --help')"; returns kExitUsage.
int Usage(const std::string& command, const std::string& line);
// Plain text on standard output.
void Print(const std::string& text);

}  // namespace lumor
