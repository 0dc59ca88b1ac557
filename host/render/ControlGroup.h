// What the control group this process runs in allows it: memory, CPU time and CPUs, read
// from the cgroup file systems (the unified v2 tree, or v1's one tree a controller) along
// the group's path, each limit the tightest of the group and its ancestors. A container
// states its share only here; the machine's own figures overstate it.
#pragma once

#include <cstdint>
#include <string>

namespace lumor {

struct ControlGroup {
    // Bytes the group may still take: its limit less what it uses, not counting the page
    // cache it can give back. -1: no limit.
    int64_t memoryLeft = -1;
    // The CPU time it may use, in cores (quota / period). -1: no quota.
    double cpuQuota = -1;
    // The CPUs its cpuset holds. -1: not known.
    int cpusetCpus = -1;

    // The group named in `selfCgroup` (the text of /proc/PID/cgroup) under the cgroup
    // file systems mounted at `root`. What cannot be read counts as no limit.
    static ControlGroup Read(const std::string& root, const std::string& selfCgroup);
    // This process's, from /proc/self/cgroup and /sys/fs/cgroup.
    static ControlGroup OfThisProcess();

    // The cores that the quota and the cpuset leave of `cores`, at least 1.
    int Cores(int cores) const;
};

// The CPUs in a cpuset list such as "0-3,8"; -1 when it is not one.
int CountCpuList(const std::string& list);

}  // namespace lumor
