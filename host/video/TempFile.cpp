#include "host/video/TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumor {

std::string CreateTempBeside(const std::string& target, std::string& error)
{
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = dir + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return {};
    }
    // mkstemp makes the file private; the finished output should get the mode any new
    // file of the user's gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return std::string(buffer.data());
}

bool CommitTemp(const std::string& temp, const std::string& target, std::string& error)
{
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        RemoveTemp(temp);
        return false;
    }
    return true;
}

void RemoveTemp(const std::string& temp)
{
    if (!temp.empty())
        unlink(temp.c_str());
}

}  // namespace lumor
