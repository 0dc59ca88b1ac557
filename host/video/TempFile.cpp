#include "host/video/TempFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lumor {
namespace {

// The target's name as the temporary carries it, cut so that the whole name fits
// NAME_MAX ("." + name + "." + up to 10 pid digits + "-XXXXXX").
std::string NamePart(const std::string& name)
{
    constexpr size_t kRoom = NAME_MAX - 19;
    return name.size() > kRoom ? name.substr(0, kRoom) : name;
}

// A temporary of a lumor that no longer runs: no such process, and the lock its owner
// holds is free (the pid may name a live process of another machine or pid namespace
// sharing the folder, which then holds the lock).
bool IsStale(const std::string& dir, const std::string& prefix, const char* entry)
{
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char* at = entry + prefix.size();
    long long pid = 0;
    const char* digits = at;
    while (*at >= '0' && *at <= '9' && at - digits < 10)
        pid = pid * 10 + (*at++ - '0');
    if (at == digits || *at != '-' || std::strlen(at + 1) != 6 || pid <= 0)
        return false;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return false;
    const std::string path = dir + entry;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool stale = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return stale;
}

void RemoveStale(const std::string& dir, const std::string& prefix)
{
    DIR* folder = opendir(dir.empty() ? "." : dir.c_str());
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder)) {
        if (IsStale(dir, prefix, entry->d_name))
            unlink((dir + entry->d_name).c_str());
    }
    closedir(folder);
}

}  // namespace

bool TempFile::CreateBeside(const std::string& target, std::string& error)
{
    Remove();
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string prefix = "." + NamePart(name) + ".";
    RemoveStale(dir, prefix);
    std::string pattern = dir + prefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; the finished output should get the mode any new
    // file of the user's gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    flock(fd, LOCK_EX | LOCK_NB);
    lockFd_ = fd;
    path_ = buffer.data();
    target_ = target;
    cleanup_.emplace(path_);
    return true;
}

bool TempFile::Commit(std::string& error)
{
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + target_ + ": " + std::strerror(errno);
        Remove();
        return false;
    }
    cleanup_.reset();
    path_.clear();
    Unlock();
    return true;
}

void TempFile::Unlock()
{
    if (lockFd_ >= 0)
        close(lockFd_);
    lockFd_ = -1;
}

void TempFile::Remove()
{
    cleanup_.reset();
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
    Unlock();
}

}  // namespace lumor
