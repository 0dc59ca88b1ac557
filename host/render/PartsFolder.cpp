/*
 * Makes a uniquely named temporary folder, holds a lock on it while the object lives, and deletes
 * it with its contents in the destructor.
 */
#include "host/render/PartsFolder.h"

#include "host/video/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {

bool PartsFolder::Create(const fs::path& parent, std::string& error)
{
    std::string pattern =
        TemporaryPattern(((parent.empty() ? fs::path(".") : parent) / "parts").string());
    if (!mkdtemp(pattern.data())) {
        error = "cannot write to " + (parent.empty() ? std::string(".") : parent.string()) + ": " +
                std::strerror(errno);
        return false;
    }
    // mkdtemp has replaced the pattern's ending with the name it chose.
    path_ = pattern;
    // Close-on-exec keeps programs started from here from inheriting the descriptor, which would
    // hold the lock beyond this process.
    lockFd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ >= 0)
        flock(lockFd_, LOCK_EX | LOCK_NB);
    cleanup_.emplace(path_.string(), ExitCleanup::Kind::Folder);
    return true;
}

PartsFolder::~PartsFolder()
{
    cleanup_.reset();
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
    if (lockFd_ >= 0)
        close(lockFd_);
}

}  // namespace lumor
