/*
 * Works out how much memory and how many processors the control groups leave to a process, for
 * both the v1 and v2 layouts. Read() takes the text of /proc/self/cgroup, finds each line's folder
 * under the mount and walks from there up to the mount's root. The Take functions merge what is
 * found into one ControlGroup, where a negative member means no limit yet and the tightest limit
 * wins. Cores() then applies the processor limits to a given count.
 */
#include "host/render/ControlGroup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// v1 writes a page-rounded INT64_MAX for "no limit"; anything this large is none.
constexpr int64_t kNoLimit = int64_t{1} << 60;

bool ReadText(const fs::path& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    // With '\0' as the delimiter, getline() takes the whole file, not one line. The trailing
    // newline is cut so that ReadNumber() can insist on digits up to the end.
    std::getline(in, text, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return true;
}

// A whole number, or -1 for "max", missing files and anything else.
int64_t ReadNumber(const fs::path& path)
{
    std::string text;
    if (!ReadText(path, text) || text.empty())
        return -1;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The -1 that v1 writes for an unlimited quota ends up as -1 here too, which the Take
    // functions ignore.
    return (*end == '\0' && value >= 0) ? static_cast<int64_t>(value) : -1;
}

// A field of memory.stat, 0 when absent.
int64_t StatField(const fs::path& path, const std::string& key)
{
    std::ifstream in(path);
    std::string name;
    long long value = 0;
    while (in >> name >> value) {
        if (name == key)
            return static_cast<int64_t>(value);
    }
    return 0;
}

// The group's folder and its ancestors up to the mount's root, deepest first. A path
// that is not under the mount (a container sees its own group as the root) is the root.
std::vector<fs::path> Levels(const fs::path& mount, const std::string& group)
{
    std::vector<fs::path> levels;
    fs::path relative = fs::path(group).relative_path().lexically_normal();
    std::error_code ec;
    if (relative.empty() || relative == "." || !fs::is_directory(mount / relative, ec))
        relative.clear();
    // Group "/a/b" gives mount/a/b, mount/a and, from the line after the loop, mount itself.
    // Ancestors count because their limits bind the groups below them.
    for (fs::path at = relative; !at.empty() && at != "."; at = at.parent_path())
        levels.push_back(mount / at);
    levels.push_back(mount);
    return levels;
}

void TakeMemory(ControlGroup& limits, int64_t limit, int64_t used)
{
    if (limit < 0 || limit >= kNoLimit)
        return;
    // `used` is negative when the usage file could not be read, and then counts as 0. With a limit
    // of 4096, usage of 3000 and 500 of inactive file cache, 4096 - 2500 = 1596 is left.
    const int64_t left = std::max<int64_t>(0, limit - std::max<int64_t>(0, used));
    limits.memoryLeft = limits.memoryLeft < 0 ? left : std::min(limits.memoryLeft, left);
}

void TakeQuota(ControlGroup& limits, int64_t quota, int64_t period)
{
    if (quota <= 0 || period <= 0)
        return;
    const double cores = static_cast<double>(quota) / static_cast<double>(period);
    limits.cpuQuota = limits.cpuQuota < 0 ? cores : std::min(limits.cpuQuota, cores);
}

void TakeCpuset(ControlGroup& limits, const fs::path& folder, const char* const* names)
{
    for (const char* const* name = names; *name; ++name) {
        std::string text;
        // The first file with a usable list decides; a missing or empty one passes the turn to the
        // next name.
        if (ReadText(folder / *name, text) && CountCpuList(text) > 0) {
            const int cpus = CountCpuList(text);
            limits.cpusetCpus = limits.cpusetCpus < 0 ? cpus : std::min(limits.cpusetCpus, cpus);
            return;
        }
    }
}

}  // namespace

// Counts the processors in a list such as "0-3,8", which gives 4 + 1 = 5. The digit checks refuse
// the signs and spaces strtol() would accept, and one malformed range, such as "3-1", makes the
// whole result -1, as does an empty list.
int CountCpuList(const std::string& list)
{
    int count = 0;
    std::stringstream in(list);
    std::string range;
    while (std::getline(in, range, ',')) {
        if (range.empty())
            continue;
        if (!std::isdigit(static_cast<unsigned char>(range[0])))
            return -1;
        char* end = nullptr;
        const long first = std::strtol(range.c_str(), &end, 10);
        long last = first;
        if (*end == '-') {
            if (!std::isdigit(static_cast<unsigned char>(end[1])))
                return -1;
            last = std::strtol(end + 1, &end, 10);
        }
        if (*end != '\0' || first < 0 || last < first || last - first > 65535)
            return -1;
        count += static_cast<int>(last - first + 1);
    }
    return count > 0 ? count : -1;
}

ControlGroup ControlGroup::Read(const std::string& root, const std::string& selfCgroup)
{
    ControlGroup limits;
    std::stringstream lines(selfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "ID:CONTROLLERS:PATH"; v2's one line has no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Everything after the second colon is the path, which may hold colons itself.
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            // A hybrid system mounts the v2 tree beside v1's.
            std::error_code ec;
            fs::path mount = root;
            if (!fs::exists(mount / "cgroup.controllers", ec) &&
                fs::is_directory(mount / "unified", ec))
                mount /= "unified";
            static const char* const kCpuset[] = {"cpuset.cpus.effective", "cpuset.cpus", nullptr};
            const std::vector<fs::path> levels = Levels(mount, group);
            // The deepest group is enough here, since a group's effective processors already lie
            // within its parent's.
            TakeCpuset(limits, levels.front(), kCpuset);
            for (const fs::path& level : levels) {
                // Inactive file cache is taken off the usage because the kernel can reclaim it
                // when memory runs short.
                TakeMemory(limits, ReadNumber(level / "memory.max"),
                           ReadNumber(level / "memory.current") -
                               StatField(level / "memory.stat", "inactive_file"));
                std::string cpu;
                long long quota = 0;
                long long period = 0;
                // An unlimited group has "max" in place of the quota, so sscanf() does not read
                // two numbers and no limit is taken.
                if (ReadText(level / "cpu.max", cpu) &&
                    std::sscanf(cpu.c_str(), "%lld %lld", &quota, &period) == 2)
                    TakeQuota(limits, quota, period);
            }
            continue;
        }
        // v1 mounts a tree for each set of controllers, named after them ("cpu,cpuacct").
        std::vector<std::string> names;
        std::stringstream list(controllers);
        for (std::string name; std::getline(list, name, ',');)
            names.push_back(name);
        std::error_code ec;
        fs::path mount = fs::path(root) / controllers;
        // Tries the joined name first, then each controller alone: "cpu,cpuacct", "cpu",
        // "cpuacct". A line for which none of these is a folder is skipped.
        for (size_t i = 0; i < names.size() && !fs::is_directory(mount, ec); ++i)
            mount = fs::path(root) / names[i];
        if (!fs::is_directory(mount, ec))
            continue;
        const auto has = [&](const char* name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        const std::vector<fs::path> levels = Levels(mount, group);
        if (has("cpuset")) {
            static const char* const kCpuset[] = {"cpuset.effective_cpus", "cpuset.cpus", nullptr};
            TakeCpuset(limits, levels.front(), kCpuset);
        }
        for (const fs::path& level : levels) {
            if (has("memory"))
                TakeMemory(limits, ReadNumber(level / "memory.limit_in_bytes"),
                           ReadNumber(level / "memory.usage_in_bytes") -
                               StatField(level / "memory.stat", "total_inactive_file"));
            if (has("cpu"))
                TakeQuota(limits, ReadNumber(level / "cpu.cfs_quota_us"),
                          ReadNumber(level / "cpu.cfs_period_us"));
        }
    }
    return limits;
}

ControlGroup ControlGroup::OfThisProcess()
{
    std::string self;
    if (!ReadText("/proc/self/cgroup", self))
        return {};
    return Read("/sys/fs/cgroup", self);
}

int ControlGroup::Cores(int cores) const
{
    // A part of a core counts as a whole one, so a quota of 150000 per 100000 (1.5) allows 2. The
    // small subtraction keeps a rounding error just above a whole number from adding a core.
    if (cpuQuota > 0)
        cores = std::min(cores, static_cast<int>(std::ceil(cpuQuota - 1e-9)));
    if (cpusetCpus > 0)
        cores = std::min(cores, cpusetCpus);
    return std::max(1, cores);
}

}  // namespace lumor
