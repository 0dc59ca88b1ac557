// `lumor capture` on a display, from a PulseAudio server of the test's own: the device
// either of its names chooses.
#include "X11Test.h"

#include "e2e/PulseServer.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Gives the tests a private sound server with two sinks. Recording goes through a sink's monitor,
// which can be named in two ways: "lumortest_a.monitor" or, from the description, "Monitor of
// Studio Alpha".
class X11CaptureSound : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        // GoogleTest's skip and fatal macros return just from the function they stand in, so the
        // base SetUp can give up and still come back here. Without this check the server would be
        // started for a test that is not going to run.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio and pactl are not installed";
        server_ = std::make_unique<PulseServer>(
            lumor_.Dir(), std::vector<PulseServer::Sink>{{"lumortest_a", "Studio Alpha"},
                                                         {"lumortest_b", "Studio Beta"}});
        ASSERT_TRUE(server_->Ready()) << server_->Log();
    }

    std::vector<std::pair<std::string, std::string>> Env() const { return server_->ClientEnv(); }

    std::unique_ptr<PulseServer> server_;
};

TEST_F(X11CaptureSound, RecordsFromTheDeviceEitherNameChooses)
{
    // A name may differ in case and may be just a part, as long as it fits one device: "monitor of
    // studio b" fits Beta alone, while "lumortest" is in both source names and is refused. The
    // refusal lists the kind of name that matched, source names or descriptions.
    const struct {
        const char* device;
        const char* source;  // recorded from; empty: refused with `line`
        const char* line;
    } cases[] = {
        {"lumortest_b.monitor", "lumortest_b.monitor", ""},
        {"LUMORTEST_A", "lumortest_a.monitor", ""},
        {"monitor of studio b", "lumortest_b.monitor", ""},
        {"Monitor of Studio Alpha", "lumortest_a.monitor", ""},
        {"lumortest", "",
         "lumor: \"lumortest\" names several capture devices: \"lumortest_a.monitor\", "
         "\"lumortest_b.monitor\"\n"},
        {"Monitor of Studio", "",
         "lumor: \"Monitor of Studio\" names several capture devices: \"Monitor of Studio "
         "Alpha\", \"Monitor of Studio Beta\"\n"},
        {"lumortest_c", "",
         "lumor: no capture device named \"lumortest_c\" (see 'lumor devices')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        X11Player player = session_->Start(lumor_, {"capture", "--device", c.device}, Env());
        const int pid = player.Pid();
        if (*c.source == '\0') {
            LumorResult result = player.Stop(15000);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, c.line);
            continue;
        }
        // Recording from the source the name chose, and drawing, until Ctrl-C.
        std::vector<std::string> recorded;
        // Looks every 100 ms up to 600 times, about a minute, and stops at the first source seen.
        // If none appears, the list is still empty and the comparison below fails.
        for (int i = 0; i < 600 && recorded.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            recorded = server_->RecordedSources();
        }
        // Compares the whole list, so recording from a second source as well would fail.
        EXPECT_EQ(recorded, std::vector<std::string>{c.source});
        EXPECT_TRUE(LumorProcess::WaitForPlugin(pid, 60));
        kill(pid, SIGINT);
        LumorResult result = player.Stop(15000);
        // 128 plus 2, the number of SIGINT, as shells report a process ended by that signal.
        EXPECT_EQ(result.exitCode, 130);
        EXPECT_EQ(result.err, "lumor: interrupted\n");
    }
}

// The chosen device goes away (its sink unloaded) and comes back: said once, the default
// followed meanwhile, the chosen one taken again.
TEST_F(X11CaptureSound, FollowsTheDefaultWhileTheChosenDeviceIsGone)
{
    // The variable is set for the one shell command, so pactl talks to the test's server and
    // leaves the desktop's own alone.
    const std::string pactl = "PULSE_SERVER='" + server_->Address() + "' pactl ";
    X11Player player =
        session_->Start(lumor_, {"capture", "--device", "lumortest_b.monitor"}, Env());
    const auto recording = [&](const std::string& source) {
        return session_->WaitUntil(
            [&] { return server_->RecordedSources() == std::vector<std::string>{source}; }, 30000);
    };
    ASSERT_TRUE(recording("lumortest_b.monitor"));
    ASSERT_TRUE(LumorProcess::WaitForPlugin(player.Pid(), 60));
    // The first column of pactl's list is the module's index, which unload-module takes. The
    // pattern picks the module by the sink name in its arguments.
    const std::string module =
        Shell(pactl + "list short modules | awk '/sink_name=lumortest_b/ {print $1}'");
    ASSERT_FALSE(module.empty());
    // Takes the sink's monitor away with it, which leaves lumortest_a as the remaining sink.
    ASSERT_EQ(std::system((pactl + "unload-module " + module).c_str()), 0);
    EXPECT_TRUE(recording("lumortest_a.monitor")) << "the default followed";

    // Has to restore the same name and description, or the device asked for would not be found
    // again. The quotes pass through C++ and then the shell, so pactl receives
    // sink_properties='device.description="Studio Beta"'; the inner pair keeps the space within
    // the value.
    ASSERT_EQ(std::system((pactl + "load-module module-null-sink sink_name=lumortest_b "
                                   "sink_properties=\"'device.description=\\\"Studio Beta\\\"'\" "
                                   ">/dev/null")
                              .c_str()),
              0);
    EXPECT_TRUE(recording("lumortest_b.monitor")) << "the chosen one again";
    kill(player.Pid(), SIGINT);
    const LumorResult result = player.Stop(15000);
    EXPECT_EQ(result.exitCode, 130);
    // Matched in full, so a second notice of the loss, or a line about the device's return, would
    // fail the test.
    EXPECT_EQ(result.err,
              "lumor: Monitor of Studio Beta went away; capturing from Monitor of Studio Alpha\n"
              "lumor: interrupted\n");
}

}  // namespace
