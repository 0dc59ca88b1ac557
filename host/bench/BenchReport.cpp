#include "host/bench/BenchReport.h"

#include "host/app/ChildProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lumor {
namespace {

// A whole number stays one (counts, sizes, a failed row's -1), as readers of the report
// have always seen them; not a number is null.
nlohmann::ordered_json Figure(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return static_cast<int64_t>(value);
    return value;
}

}  // namespace

void BenchReport::Add(const std::string& key, double value)
{
    json_[key] = Figure(value);
}

void BenchReport::Play(const std::string& size, const std::string& key, double value)
{
    play_[size][key] = Figure(value);
}

bool BenchReport::Write(const std::string& path, std::string& error) const
{
    nlohmann::ordered_json whole = json_;
    if (!play_.empty())
        whole["play"] = play_;
    const std::string text = whole.dump(2) + "\n";
    error = "cannot write " + path + ": ";

    // What is not a plain file (a terminal, /dev/stdout) is written as it stands.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const bool ok = fd >= 0 && WriteAll(fd, text);
        error += std::strerror(errno);
        if (fd >= 0 && close(fd) != 0)
            return false;
        return ok;
    }
    const std::filesystem::path target(path);
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error += std::strerror(errno);
        return false;
    }
    // mkstemp makes it private; the report gets the mode a new file would have.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = WriteAll(fd, text) && fchmod(fd, 0666 & ~mask) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        error += std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    error.clear();
    return true;
}

}  // namespace lumor
