#pragma once

#include "host/app/Interruption.h"

#include <optional>
#include <string>

namespace lumor {

// A hidden, uniquely named file beside a target, renamed over it once complete and
// removed otherwise: when dropped, at a second Ctrl-C, or, after a kill, by the next
// RemoveAbandonedTemporaries of its folder. For that its name carries the owner's pid,
// "dir/.name.lumor-PID-XXXXXX", and the owner holds a lock on it.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { Remove(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the empty file; false with `error` set.
    bool CreateBeside(const std::string& target, std::string& error);
    // Renames it to the target; on failure removes it.
    bool Commit(std::string& error);
    void Remove();

    const std::string& Path() const { return path_; }

private:
    void Unlock();

    std::string path_;
    std::string target_;
    int lockFd_ = -1;  // held open, with its lock, until the file is committed or removed
    std::optional<ExitCleanup> cleanup_;
};

// The mkstemp pattern of this process's temporaries for `target`. A folder made from it,
// with a lock held on it, is removed as an abandoned one as well.
std::string TemporaryPattern(const std::string& target);

// Removes the temporaries in `folder` whose owners are gone. Once per folder and run:
// it reads the whole folder.
void RemoveAbandonedTemporaries(const std::string& folder);

}  // namespace lumor
