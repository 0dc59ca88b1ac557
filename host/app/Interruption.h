// Ctrl-C and SIGTERM. The first asks the running command to stop at its next frame, so
// it unwinds and removes what it wrote; a second ends the process at once, after
// removing the files registered with an ExitCleanup.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace lumor {

// Installs the handlers (and keeps SDL from installing its own). Once, early in main.
void CatchInterrupts();
bool Interrupted();
// The signal that arrived first, or 0.
int InterruptSignal();
// 128 + the signal: 130 for SIGINT, 143 for SIGTERM.
int InterruptExitCode();
// Prints "lumor: interrupted" once; returns InterruptExitCode().
int ReportInterrupt();

// Registers output that is not finished: a file, a folder, or the numbered files
// `prefix` + six-digit number + `suffix` written so far. A second signal removes them;
// after the first, the owner removes them as it unwinds. Unregisters when destroyed.
class ExitCleanup {
public:
    // A Folder goes with the files in it (not below); an EmptyFolder only when empty.
    enum class Kind { File, EmptyFolder, Folder };
    explicit ExitCleanup(const std::string& path, Kind kind = Kind::File);
    ExitCleanup(const std::string& prefix, const std::string& suffix);
    ~ExitCleanup();
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    // For numbered files: numbers [first, end) are on disk.
    void SetWritten(int64_t first, int64_t end);

private:
    int slot_ = -1;
};

}  // namespace lumor
