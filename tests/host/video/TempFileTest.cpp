#include "host/video/TempFile.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumor {
namespace {

// The pid of a process that has ended (and was reaped), so no process has it now.
pid_t DeadPid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

// A killed render's hidden output goes at the next run; nothing else does.
TEST(TempFile, RemovesOnlyTheTemporariesOfOwnersThatAreGone)
{
    TestAudioFiles dir;
    const std::string dead = std::to_string(DeadPid());
    const std::string alive = std::to_string(getpid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {".out.mp4.lumor-" + dead + "-a1B2c3", true},
        {".out.mp4.lumor-" + alive + "-a1B2c3", false},    // its owner runs
        {".locked.mp4.lumor-" + dead + "-a1B2c3", false},  // held by a process elsewhere
        {".notes.txt." + dead + "-a1B2c3", false},         // not ours
        {"out.mp4.lumor-" + dead + "-a1B2c3", false},      // not hidden
        {".out.mp4.lumor-" + dead + "-a1B2", false},       // not the pattern
    };
    for (const Case& c : cases)
        std::ofstream(dir.Path(c.name)) << "x";
    const int held = open(dir.Path(cases[2].name).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    RemoveAbandonedTemporaries(dir.Dir());
    for (const Case& c : cases)
        EXPECT_EQ(!std::filesystem::exists(dir.Path(c.name)), c.removed) << c.name;
    close(held);
}

TEST(TempFile, CommitsUnderTheTargetsNameOrLeavesNothing)
{
    TestAudioFiles dir;
    const std::string target = dir.Path(std::string(240, 'n') + ".mp4");  // near NAME_MAX
    std::string error;
    {
        TempFile temp;
        ASSERT_TRUE(temp.CreateBeside(target, error)) << error;
        EXPECT_EQ(temp.Path().find(dir.Dir() + "/."), 0u);
    }
    EXPECT_TRUE(dir.List().empty());
    TempFile temp;
    ASSERT_TRUE(temp.CreateBeside(target, error)) << error;
    ASSERT_TRUE(temp.Commit(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(dir.List().size(), 1u);
}

}  // namespace lumor
