// The one line a command prints when it fails, and the exit codes behind it.
#pragma once

#include <functional>
#include <string>

namespace lumor {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// "lumor: <line>" on standard error, its control characters escaped (see ShownText.h);
// returns kExitFailure. After Ctrl-C or SIGTERM,
// "lumor: interrupted" instead, and its exit code.
int Fail(const std::string& line);
// "lumor <command>: <line> (see 'lumor <command> --help')", escaped as Fail's; returns
// kExitUsage.
int Usage(const std::string& command, const std::string& line);
// "lumor: warning: <line>" on standard error: the command goes on.
void Warn(const std::string& line);
// Plain text on standard output.
void Print(const std::string& text);

// Where the lines of Fail, Usage (`failure`) and Warn go instead of standard error: a
// render worker's to its parent. Empty: standard error again.
using ConsoleReport = std::function<void(bool failure, const std::string& line)>;
void SetConsoleReport(ConsoleReport report);

// Runs a command: an exception that escapes it becomes one line and kExitFailure, and a
// command that ends after Ctrl-C or SIGTERM exits with the signal's code.
int GuardCommand(const std::function<int()>& command);

}  // namespace lumor
