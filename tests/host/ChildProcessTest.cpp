/*
 * Runs real shell children through ChildProcess and checks what passes between parent and child:
 * environment, piped output, a two-way channel at fd 3, and the exit status. Shell() builds the
 * options a test adjusts before Start(); talk over the channel comes next, and Finish() collects
 * the output and status. The ParentChannel fixture plays the child's side inside the test process,
 * where fd 3 and LUMOR_CHANNEL are shared by the whole process and must be put back.
 */
#include "host/app/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace lumor {
namespace {

ChildProcess::Options Shell(const std::string& script)
{
    ChildProcess::Options options;
    options.program = "sh";
    options.args = {"-c", script};
    return options;
}

TEST(ChildProcess, TheEnvironmentAndTheChannelReachTheChild)
{
    // Set in the parent too, so that "child" in the output proves options.environment wins over an
    // inherited value.
    setenv("LUMOR_TEST_REPLACED", "parent", 1);
    ChildProcess::Options options =
        Shell("echo \"$LUMOR_TEST_REPLACED $LUMOR_TEST_ADDED\"; read line <&3; "
              "echo \"got $line\" >&3");
    options.environment = {"LUMOR_TEST_REPLACED=child", "LUMOR_TEST_ADDED=added"};
    options.out = ChildProcess::Stream::kPipe;
    options.err = ChildProcess::Stream::kDiscard;
    options.channel = true;
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(options, error)) << error;
    ASSERT_TRUE(WriteAll(child.Channel(), "ping\n"));
    std::string answer;
    ASSERT_TRUE(ReadLine(child.Channel(), answer));
    EXPECT_EQ(answer, "got ping");
    std::string out;
    EXPECT_EQ(child.Finish(&out), 0);
    EXPECT_EQ(out, "child added\n");
    EXPECT_TRUE(child.Succeeded());
    unsetenv("LUMOR_TEST_REPLACED");
}

TEST(ChildProcess, ExitStatusAndFailuresToStart)
{
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(Shell("exit 3"), error)) << error;
    EXPECT_EQ(child.Finish(), 3);
    EXPECT_FALSE(child.Succeeded());

    ChildProcess::Options missing;
    missing.program = "lumor-no-such-program";
    EXPECT_FALSE(child.Start(missing, error));
    EXPECT_NE(error.find("not on the PATH"), std::string::npos) << error;
    // The same object ran a child above; a failed start must not leave that old pid behind.
    EXPECT_EQ(child.Pid(), -1);
}

TEST(ChildProcess, ADroppedChildIsKilledAndReaped)
{
    pid_t pid = -1;
    {
        ChildProcess child;
        std::string error;
        // exec turns the shell itself into sleep, so the pid checked is the sleeper and no
        // grandchild is left.
        ChildProcess::Options options = Shell("exec sleep 60");
        ASSERT_TRUE(child.Start(options, error)) << error;
        pid = child.Pid();
        // Its own group: a Ctrl-C at the terminal is the parent's to pass on.
        EXPECT_EQ(getpgid(pid), pid);
    }
    // kill(pid, 0) still succeeds on a zombie, so ESRCH shows the child was waited for as well as
    // killed.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

// fd 3 is what a child finds its channel at; the test puts things there for a moment.
class ParentChannel : public testing::Test {
protected:
    // The copy goes to 10 or above, clear of fd 3; -1 means fd 3 was not open, and TearDown() then
    // closes it.
    void SetUp() override { saved_ = fcntl(3, F_DUPFD_CLOEXEC, 10); }
    void TearDown() override
    {
        if (saved_ >= 0) {
            dup2(saved_, 3);
            close(saved_);
        } else {
            close(3);
        }
        unsetenv("LUMOR_CHANNEL");
    }
    int saved_ = -1;
};

TEST_F(ParentChannel, OnlyASocketAtTheNamedPlaceIsTaken)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dup2(fds[0], 3);
    setenv("LUMOR_CHANNEL", "3", 1);
    EXPECT_EQ(ChildProcess::TakeParentChannel(), -1) << "a pipe is never read as the channel";
    EXPECT_EQ(std::getenv("LUMOR_CHANNEL"), nullptr);
    close(fds[0]);
    close(fds[1]);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    dup2(pair[0], 3);
    setenv("LUMOR_CHANNEL", "4", 1);
    EXPECT_EQ(ChildProcess::TakeParentChannel(), -1) << "only the number a parent gives";
    setenv("LUMOR_CHANNEL", "3", 1);
    EXPECT_EQ(ChildProcess::TakeParentChannel(), 3);
    // The descriptor had no close-on-exec flag before, so TakeParentChannel() set it.
    EXPECT_EQ(fcntl(3, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(ChildProcess::TakeParentChannel(), -1) << "taken once";
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
}  // namespace lumor
