// The limits of a container, read from a made-up cgroup tree in both of its layouts: the
// default job count must fit them, not the machine.
#include "host/render/ControlGroup.h"
#include "host/render/RenderWorkers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace lumor {
namespace {

constexpr int64_t kMB = int64_t{1} << 20;

// A cgroup tree in the temporary folder, named by process id so that test processes running side
// by side keep apart. The destructor removes it.
class FakeCgroupRoot {
public:
    FakeCgroupRoot()
        : root_(fs::temp_directory_path() / ("lumor-cgroup-" + std::to_string(getpid())))
    {
        fs::remove_all(root_);
    }
    ~FakeCgroupRoot() { fs::remove_all(root_); }
    // Keys are file paths below the root, and their folders are made on the way. The old tree goes
    // first, or a limit from one case would still hold in the next. An empty map leaves no root
    // folder at all, which is the "nothing mounted" case.
    void Write(const std::map<std::string, std::string>& files) const
    {
        fs::remove_all(root_);
        for (const auto& [path, text] : files) {
            fs::create_directories((root_ / path).parent_path());
            std::ofstream(root_ / path) << text << "\n";
        }
    }
    std::string Path() const { return root_.string(); }

private:
    fs::path root_;
};

TEST(ControlGroup, LimitsOfV1AndV2AlongTheGroupsPath)
{
    // First case: 2048 - (500 - 200) = 1748 MB are left, 150000 / 100000 is 1.5 cores, and "0-2,5"
    // names 4 CPUs. In the second, the parent's 300 MB bound the memory while the child's 400000 /
    // 100000 gives the quota, so each limit is sought along the whole path. /docker/1234 does not
    // exist below the root, so the files at the root count.
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Lines read number:controllers:path. In v2 the number is 0 and the controllers are empty;
        // a v1 tree lies in a folder named after its controllers.
        const char* self;  // /proc/self/cgroup
        // Bytes. Here and in the two fields below, -1 stands for no limit.
        int64_t memoryLeft;
        double cpuQuota;
        int cpusetCpus;
    } cases[] = {
        {"v2: limit less usage, page cache given back",
         {{"job/memory.max", std::to_string(2048 * kMB)},
          {"job/memory.current", std::to_string(500 * kMB)},
          {"job/memory.stat", "anon 1\ninactive_file " + std::to_string(200 * kMB)},
          {"job/cpu.max", "150000 100000"},
          {"job/cpuset.cpus.effective", "0-2,5"}},
         "0::/job",
         1748 * kMB,
         1.5,
         4},
        {"v2: the parent's limit is the tighter",
         {{"a/memory.max", std::to_string(300 * kMB)},
          {"a/cpu.max", "max 100000"},
          {"a/b/memory.max", "max"},
          {"a/b/memory.current", std::to_string(100 * kMB)},
          {"a/b/cpu.max", "400000 100000"}},
         "0::/a/b",
         300 * kMB,
         4.0,
         -1},
        {"v2: a container sees its group as the root",
         {{"memory.max", std::to_string(700 * kMB)}, {"memory.current", "0"}},
         "0::/docker/1234",
         700 * kMB,
         -1,
         -1},
        {"v2: no limits", {{"memory.max", "max"}, {"cpu.max", "max 100000"}}, "0::/", -1, -1, -1},
        {"v1: the controllers' own trees",
         {{"memory/job/memory.limit_in_bytes", std::to_string(700 * kMB)},
          {"memory/job/memory.usage_in_bytes", std::to_string(100 * kMB)},
          {"memory/job/memory.stat", "cache 5\ntotal_inactive_file " + std::to_string(100 * kMB)},
          {"cpu,cpuacct/job/cpu.cfs_quota_us", "300000"},
          {"cpu,cpuacct/job/cpu.cfs_period_us", "100000"},
          {"cpuset/job/cpuset.cpus", "2-3"}},
         "12:memory:/job\n4:cpu,cpuacct:/job\n3:cpuset:/job\n1:name=systemd:/job\n",
         700 * kMB,
         3.0,
         2},
        {"v1: no limit is a page-rounded INT64_MAX, no quota -1",
         {{"memory/memory.limit_in_bytes", "9223372036854771712"},
          {"memory/memory.usage_in_bytes", "123"},
          {"cpu/cpu.cfs_quota_us", "-1"},
          {"cpu/cpu.cfs_period_us", "100000"}},
         "5:memory:/\n4:cpu:/\n",
         -1,
         -1,
         -1},
        {"nothing mounted", {}, "0::/\n", -1, -1, -1},
    };
    FakeCgroupRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.Write(c.files);
        const ControlGroup group = ControlGroup::Read(root.Path(), c.self);
        EXPECT_EQ(group.memoryLeft, c.memoryLeft);
        EXPECT_DOUBLE_EQ(group.cpuQuota, c.cpuQuota);
        EXPECT_EQ(group.cpusetCpus, c.cpusetCpus);
    }
}

// The job count follows the tightest of the cores, the quota, the cpuset and the memory:
// a 700 MB container holds one 800x600 worker, not one a core.
TEST(ControlGroup, DefaultJobsFitTheContainer)
{
    // The machine's own figures, taken without any group limits, for the rows below to be measured
    // against.
    const int cores = UsableCores(ControlGroup{});
    const int64_t pixels = 800 * 600;
    const int64_t available = AvailableMemory(ControlGroup{});
    // At least five workers must fit in memory, because the quota and cpuset rows expect up to
    // three and memory must not be what holds them down.
    ASSERT_GT(available / RenderWorkerBytes(pixels), 4) << "the machine itself is too small";
    // A quota of 250000 / 100000 is 2.5 cores and rounds up to 3 jobs. The cpuset "4" is one CPU
    // with the number 4, not four CPUs. std::min() keeps the rows true on a machine with fewer
    // cores than the limit allows.
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        const char* self;
        int jobs;
    } cases[] = {
        {"v1 memory",
         {{"memory/memory.limit_in_bytes", std::to_string(700 * kMB)}},
         "3:memory:/",
         1},
        {"v2 memory", {{"memory.max", std::to_string(700 * kMB)}}, "0::/", 1},
        {"v2 quota", {{"cpu.max", "250000 100000"}}, "0::/", std::min(cores, 3)},
        {"v1 quota",
         {{"cpu,cpuacct/cpu.cfs_quota_us", "100000"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000"}},
         "2:cpu,cpuacct:/",
         1},
        {"v2 cpuset", {{"cpuset.cpus.effective", "0-1"}}, "0::/", std::min(cores, 2)},
        {"v1 cpuset", {{"cpuset/cpuset.cpus", "4"}}, "6:cpuset:/", 1},
    };
    FakeCgroupRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.Write(c.files);
        const ControlGroup group = ControlGroup::Read(root.Path(), c.self);
        EXPECT_EQ(DefaultRenderJobs(pixels, group), c.jobs);
    }
}

// Ranges include both ends: "0-3,8,10-11" is 4 + 1 + 2 = 7. An empty, reversed or malformed list
// gives -1, the value for no limit, and never a count of 0.
TEST(ControlGroup, CpuLists)
{
    const std::pair<const char*, int> cases[] = {
        {"0", 1}, {"0-3", 4}, {"0-3,8,10-11", 7}, {"", -1}, {"3-1", -1}, {"x", -1}, {"0-", -1},
    };
    for (const auto& [list, count] : cases)
        EXPECT_EQ(CountCpuList(list), count) << list;
}

}  // namespace
}  // namespace lumor
