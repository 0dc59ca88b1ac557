#include "host/video/TempFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace lumor {
namespace {

constexpr const char* kMark = ".lumor-";

// The target's name as the temporary carries it, cut so that the whole name fits
// NAME_MAX ("." + name + ".lumor-" + up to 10 pid digits + "-XXXXXX").
std::string NamePart(const std::string& name)
{
    constexpr size_t kRoom = NAME_MAX - 25;
    return name.size() > kRoom ? name.substr(0, kRoom) : name;
}

// The owner's pid when `name` is ".NAME.lumor-PID-XXXXXX", else 0.
long OwnerOf(const std::string& name)
{
    if (name.size() < 16 || name[0] != '.' || name[name.size() - 7] != '-')
        return 0;
    const size_t digitsEnd = name.size() - 7;
    size_t digitsStart = digitsEnd;
    while (digitsStart > 0 && digitsEnd - digitsStart < 10 &&
           std::isdigit(static_cast<unsigned char>(name[digitsStart - 1])))
        --digitsStart;
    const size_t markLength = std::strlen(kMark);
    if (digitsStart == digitsEnd || digitsStart < markLength + 2 ||
        name.compare(digitsStart - markLength, markLength, kMark) != 0)
        return 0;
    return std::strtol(name.c_str() + digitsStart, nullptr, 10);
}

// No such process, and the lock its owner holds is free: the pid may name a live
// process of another machine or pid namespace sharing the folder, which then holds it.
bool IsAbandoned(const std::string& path, long pid)
{
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool abandoned = fstat(fd, &info) == 0 &&
                           (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) &&
                           flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return abandoned;
}

}  // namespace

std::string TemporaryPattern(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + NamePart(name) + kMark + std::to_string(getpid()) + "-XXXXXX";
}

bool TempFile::CreateBeside(const std::string& target, std::string& error)
{
    Remove();
    const std::string pattern = TemporaryPattern(target);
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

void RemoveAbandonedTemporaries(const std::string& folder)
{
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return;
    std::vector<std::string> abandoned;
    while (const dirent* entry = readdir(listing)) {
        const std::string path = dir + entry->d_name;
        if (IsAbandoned(path, OwnerOf(entry->d_name)))
            abandoned.push_back(path);
    }
    closedir(listing);
    for (const std::string& path : abandoned) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);  // a folder of parts goes with what it holds
    }
}

}  // namespace lumor
