// Signals and kills: every long command stops on SIGINT or SIGTERM with its own exit
// code and leaves nothing behind, a second Ctrl-C ends it at once, and what a kill
// leaves is removed by the next run.
#include "LumorProcess.h"

#include "host/audio/DemoTune.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <functional>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every file and folder below `dir`, but the test's own bookkeeping.
std::vector<std::string> Contents(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        if (name != ".stdout" && name != ".stderr")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

bool WaitFor(const std::function<bool()>& condition, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition())
            return true;
        usleep(50000);
    }
    return false;
}

bool HasHiddenFile(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name[0] == '.' && name != ".stdout" && name != ".stderr")
            return true;
    }
    return false;
}

// Two minutes of music: more frames than any of these tests waits for.
void WriteSong(const LumorProcess& lumor)
{
    lumor::AudioClip tune = lumor::SynthesizeDemoTune(120.0, 22050);
    WriteWav(lumor.Dir() / "song.wav", tune.Interleaved(), tune.SampleRate());
}

}  // namespace

TEST(E2eInterrupt, EveryLongCommandStopsWithTheSignalsCodeAndLeavesNothing)
{
    LumorProcess lumor;
    WriteSong(lumor);
    // Not the first start, whose play makes the host's settings file on purpose.
    fs::create_directories(lumor.Dir() / "home" / ".config" / "lumor");
    WriteFile(lumor.Dir() / "home" / ".config" / "lumor" / "lumor.ini", "[Player]\nVolume=100\n");
    const std::vector<std::string> before = Contents(lumor.Dir());
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"render to a video", {"render", "song.wav", "-o", "out.mp4", "--size", "160x120", "-q"}},
        {"render to frames", {"render", "song.wav", "-o", "frames/", "--size", "160x120", "-q"}},
        {"demo", {"demo", "-o", "demo", "--duration", "120", "-q"}},
        {"headless", {"--headless", "--frames", "1000000"}},
        {"bench", {"bench"}},
    };
    for (const Case& c : cases) {
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.name) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
            int pid = lumor.Start(c.args);
            ASSERT_TRUE(LumorProcess::WaitForPlugin(pid, 120));
            usleep(300000);  // into its frames
            kill(pid, signal);
            LumorResult result = lumor.Wait(pid);
            EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
            EXPECT_EQ(result.err, "lumor: interrupted\n");
            EXPECT_EQ(Joined(Contents(lumor.Dir())), Joined(before));
        }
    }
}

TEST(E2eInterrupt, ASecondCtrlCEndsARenderAtOnceAndTakesItsFramesAlong)
{
    LumorProcess lumor;
    WriteSong(lumor);
    const std::vector<std::string> before = Contents(lumor.Dir());
    for (const char* out : {"frames/", "out.mp4"}) {
        SCOPED_TRACE(out);
        // One process: with workers, a frame they write while dying can outlast a
        // second Ctrl-C.
        int pid = lumor.Start(
            {"render", "song.wav", "-o", out, "--size", "160x120", "--jobs", "1", "-q"});
        ASSERT_TRUE(WaitFor(
            [&] {
                return fs::exists(lumor.Dir() / "frames" / "frame-000002.png") ||
                       HasHiddenFile(lumor.Dir());
            },
            120));
        kill(pid, SIGINT);
        kill(pid, SIGINT);
        LumorResult result = lumor.Wait(pid);
        EXPECT_EQ(result.exitCode, 130) << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << result.err;
        // The private plug-in copy may stay; the next run removes it (below).
        fs::remove_all(lumor.RuntimeDir());
        fs::create_directory(lumor.RuntimeDir());
        EXPECT_EQ(Joined(Contents(lumor.Dir())), Joined(before));
    }
}

TEST(E2eInterrupt, WhatAKillLeavesIsRemovedByTheNextRun)
{
    LumorProcess lumor;
    WriteSong(lumor);
    int pid = lumor.Start({"render", "song.wav", "-o", "out.mp4", "--size", "160x120", "-q"});
    // The folder of parts comes first, the plug-in copies with the drawing.
    ASSERT_TRUE(LumorProcess::WaitForPlugin(pid, 120));
    ASSERT_TRUE(WaitFor([&] { return HasHiddenFile(lumor.Dir()); }, 120));
    kill(pid, SIGKILL);
    lumor.Wait(pid);
    ASSERT_FALSE(fs::is_empty(lumor.RuntimeDir()));
    // Its workers die with it, a moment later; the copies are named after their owners.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(lumor.RuntimeDir())) {
                if (kill(std::atoi(entry.path().filename().c_str()), 0) == 0)
                    return false;
            }
            return true;
        },
        30));

    LumorResult next = lumor.Run({"render", "-o", "out.mp4", "--frames", "1", "-q"});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(fs::is_empty(lumor.RuntimeDir())) << Joined(Contents(lumor.RuntimeDir()));
    EXPECT_FALSE(HasHiddenFile(lumor.Dir())) << Joined(Contents(lumor.Dir()));
    EXPECT_TRUE(fs::exists(lumor.Dir() / "out.mp4"));
}

// A worker killed from outside, as the kernel kills one that runs out of memory, fails the
// render with one line, and its private copy of the plug-in goes with the render.
TEST(E2eInterrupt, AWorkerKilledFromOutsideFailsTheRenderAndLeavesNoCopy)
{
    LumorProcess lumor;
    WriteSong(lumor);
    const int pid =
        lumor.Start({"render", "song.wav", "-o", "frames/", "--size", "160x120", "--jobs", "2"});
    ASSERT_TRUE(LumorProcess::WaitForPlugin(pid, 120));
    const std::string id = std::to_string(pid);
    std::string child;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::ifstream("/proc/" + id + "/task/" + id + "/children") >> child;
            return !child.empty();
        },
        30));
    kill(std::atoi(child.c_str()), SIGKILL);
    const LumorResult result = lumor.Wait(pid);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.ErrLines(), 1) << result.err;
    // The line says which part was lost, and how.
    EXPECT_EQ(result.err.rfind("lumor: part ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("): its worker stopped on signal 9"), std::string::npos)
        << result.err;
    EXPECT_TRUE(!fs::exists(lumor.RuntimeDir()) || fs::is_empty(lumor.RuntimeDir()))
        << Joined(Contents(lumor.RuntimeDir()));
    EXPECT_TRUE(!fs::exists(lumor.Dir() / "frames")) << Joined(Contents(lumor.Dir() / "frames"));
}
