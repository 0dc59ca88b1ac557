// `lumor play` as a media player on a session bus of the test's own, driven as the
// desktop's media controls drive it: through playerctl. And without any bus, play and
// capture as before.
#include "LumorProcess.h"
#include "PulseServer.h"
#include "SessionBus.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Tries the condition every 50 ms until it holds or the time is up. The condition is tested before
// the clock, so it runs at least once. The tests need this because the player answers a command
// some time after the command has returned.
bool Eventually(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Each test gets its own scratch folder and its own bus, so no player or setting carries over from
// one test to the next.
class E2eMpris : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here returns from SetUp before bus_ is made, and googletest then does not run the
        // test body, so the tests may use bus_ unchecked.
        if (!SessionBus::Installed() || std::system("command -v playerctl >/dev/null") != 0 ||
            std::system("command -v ffmpeg >/dev/null") != 0)
            GTEST_SKIP() << "dbus-daemon, playerctl and ffmpeg are needed: scripts/install-deps.sh";
        bus_ = std::make_unique<SessionBus>(lumor_.Dir());
        ASSERT_TRUE(bus_->Ready()) << ReadFile(bus_->Dir() / "daemon.log");
    }

    // Makes a 30 second stereo sine whose format ffmpeg takes from the extension of the name. The
    // texts go into single quotes in a shell command, so they must hold no apostrophe.
    void WriteTagged(const std::string& name, const std::string& title, const std::string& artist,
                     const std::string& album)
    {
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=30' "
                               "-ac 2 -metadata title='" +
                               title + "' -metadata artist='" + artist + "' -metadata album='" +
                               album + "' '" + (lumor_.Dir() / name).string() + "'")
                                  .c_str()),
                  0);
    }

    // The names are relative to the scratch folder, where Start puts the child. The address given
    // here replaces Start's default, which leads to no bus. The caller has to end the process and
    // Wait for it.
    int StartPlay(const std::vector<std::string>& files)
    {
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), files.begin(), files.end());
        return lumor_.Start(args, {{"DBUS_SESSION_BUS_ADDRESS", bus_->Address()}});
    }

    double Number(const std::string& command) const
    {
        // atof gives 0 for text that is no number, so an empty answer reads as 0 and a polling
        // caller simply tries again.
        return std::atof(bus_->Run(command).c_str());
    }

    // A property of lumor's player as dbus-send prints it: its last word.
    std::string Property(const std::string& interface, const std::string& name) const
    {
        // An answer such as "variant boolean true" comes back as "true". The trailing newline has
        // to go first, or the last word would include it; with no blank left, find_last_of gives
        // npos, and adding 1 wraps to 0, which keeps the whole text.
        std::string said = bus_->Run(
            "dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.lumor "
            "/org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:" +
            interface + " string:" + name);
        while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
            said.pop_back();
        return said.substr(said.find_last_of(' ') + 1);
    }
    std::string Can(const std::string& what) const
    {
        return Property("org.mpris.MediaPlayer2.Player", "Can" + what);
    }

    // Declared before bus_ and so destroyed after it: the bus is gone before the scratch folder is
    // removed.
    LumorProcess lumor_;
    std::unique_ptr<SessionBus> bus_;
};

TEST_F(E2eMpris, PlayerctlSeesTheTrackAndDrivesTheTransport)
{
    WriteTagged("one.flac", "Night Ride", "Ana \u00d8", "Roads");
    WriteTagged("two.flac", "Second", "Bo", "");
    // What the player's signals say, as a desktop's controls would follow them.
    const int monitor =
        SpawnChild({"dbus-monitor", "--address", bus_->Address(),
                    "type='signal',path='/org/mpris/MediaPlayer2'"},
                   {"PATH=" + std::string(std::getenv("PATH"))}, bus_->Dir() / "monitor.log");
    ASSERT_GT(monitor, 0);
    const int pid = StartPlay({"one.flac", "two.flac"});
    // The player's name must be on the bus first, or the commands below would find no player to
    // talk to.
    ASSERT_TRUE(bus_->WaitFor("playerctl -l", "lumor")) << ReadFile(lumor_.Dir() / ".stderr");
    const std::string ctl = "playerctl -p lumor ";

    // MPRIS gives the length in microseconds, so the 30 second file reads 30000000.
    EXPECT_EQ(bus_->Run(ctl + "metadata --format '{{xesam:artist}}|{{xesam:title}}|"
                              "{{xesam:album}}|{{mpris:length}}|{{xesam:url}}'"),
              "Ana \u00d8|Night Ride|Roads|30000000|file://" +
                  (lumor_.Dir() / "one.flac").string() + "\n");
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "Identity"), "Lumor");
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "DesktopEntry"), "lumor");
    // The first of two tracks has one after it and none before it.
    EXPECT_EQ(Can("GoPrevious"), "false");
    EXPECT_EQ(Can("GoNext"), "true");

    const struct {
        const char* command;
        const char* status;
        const char* told;  // what the change signal carried
    } steps[] = {
        {"pause", "Paused", "string \"Paused\""},
        {"play", "Playing", "string \"Playing\""},
        {"stop", "Stopped", "string \"Stopped\""},
        {"play-pause", "Playing", "string \"Playing\""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        // The search starts at the log's present size, so only new signals count. Without it the
        // last step's "Playing" would be found in what the second step left.
        const size_t before = ReadFile(bus_->Dir() / "monitor.log").size();
        bus_->Run(ctl + step.command);
        EXPECT_TRUE(bus_->WaitFor(ctl + "status", step.status, 5000));
        EXPECT_TRUE(Eventually([&] {
            return ReadFile(bus_->Dir() / "monitor.log").find(step.told, before) !=
                   std::string::npos;
        }));
    }

    // The track plays on while the test polls, so the position is checked against a range of three
    // seconds and not one value.
    bus_->Run(ctl + "position 12");
    EXPECT_TRUE(Eventually([&] {
        const double at = Number(ctl + "position");
        return at >= 12 && at < 15;
    })) << bus_->Run(ctl + "position");
    EXPECT_TRUE(Eventually([&] {
        return ReadFile(bus_->Dir() / "monitor.log").find("member=Seeked") != std::string::npos;
    }));
    // A trailing minus seeks back by that many seconds, so 12 becomes about 9. The range ends
    // below 12, so a seek that did nothing fails.
    bus_->Run(ctl + "position 3-");
    EXPECT_TRUE(Eventually([&] {
        const double at = Number(ctl + "position");
        return at >= 9 && at < 12;
    })) << bus_->Run(ctl + "position");

    // A volume set from the desktop is kept as the keys' is.
    bus_->Run(ctl + "volume 0.4");
    EXPECT_TRUE(Eventually([&] { return Number(ctl + "volume") == 0.4; }));
    // The settings file holds the volume in percent, 0.4 as 40, and is polled since it may be
    // written after the player reports the new value.
    EXPECT_TRUE(Eventually([&] {
        return ReadFile(lumor_.Dir() / "home" / ".config" / "lumor" / "lumor.ini")
                   .find("Volume=40") != std::string::npos;
    }));

    bus_->Run(ctl + "next");
    EXPECT_TRUE(bus_->WaitFor(ctl + "metadata title", "Second", 5000));
    EXPECT_EQ(bus_->Run(ctl + "metadata artist"), "Bo\n");
    EXPECT_TRUE(Eventually([&] { return Can("GoPrevious") == "true"; }));
    EXPECT_EQ(Can("GoNext"), "false");  // the last track, no repeat
    bus_->Run(ctl + "previous");
    EXPECT_TRUE(bus_->WaitFor(ctl + "metadata title", "Night Ride", 5000));
    // Back to the last track, where CanGoNext was false, so that the loop mode alone can turn it
    // true.
    bus_->Run(ctl + "next");
    EXPECT_TRUE(bus_->WaitFor(ctl + "metadata title", "Second", 5000));
    bus_->Run(ctl + "loop Playlist");
    EXPECT_TRUE(Eventually([&] { return Can("GoNext") == "true"; }));
    bus_->Run(ctl + "shuffle On");
    // Loop is read again after shuffle is turned on: the one must not reset the other.
    EXPECT_TRUE(bus_->WaitFor(ctl + "loop", "Playlist", 5000));
    EXPECT_TRUE(bus_->WaitFor(ctl + "shuffle", "On", 5000));

    // Quit ends the run as Escape does.
    bus_->Run("dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lumor "
              "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit");
    const LumorResult result = lumor_.Wait(pid);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // One line for each track start: the first, then next, previous and next. Changing loop or
    // shuffle adds none.
    EXPECT_EQ(result.out, "Ana \u00d8 \u2013 Night Ride\nBo \u2013 Second\n"
                          "Ana \u00d8 \u2013 Night Ride\nBo \u2013 Second\n");
    // The monitor does not end with the player, so it is stopped by hand.
    kill(monitor, SIGTERM);
}

TEST_F(E2eMpris, ASecondLumorTakesAnInstanceName)
{
    WriteTagged("one.flac", "One", "A", "");
    const int first = StartPlay({"one.flac"});
    ASSERT_TRUE(bus_->WaitFor("playerctl -l", "lumor"));
    const int second = StartPlay({"one.flac"});
    // Start returns the process id, which the second player adds to its name: process 4321 would
    // be lumor.instance4321.
    const std::string instance = "lumor.instance" + std::to_string(second);
    EXPECT_TRUE(bus_->WaitFor("playerctl -l", instance)) << bus_->Run("playerctl -l");
    // Both players share one .stderr, each writing from its own offset. The second's message lands
    // on the identical one of the first, so a single line is read both times.
    for (const int pid : {first, second}) {
        kill(pid, SIGINT);
        const LumorResult result = lumor_.Wait(pid);
        EXPECT_EQ(result.err, "lumor: interrupted\n");
    }
}

// A desktop session that ends under the player costs one warning, not the music.
TEST_F(E2eMpris, ABusThatGoesAwayCostsOneWarningAndNotTheMusic)
{
    WriteTagged("one.flac", "One", "A", "");
    const int pid = StartPlay({"one.flac"});
    ASSERT_TRUE(bus_->WaitFor("playerctl -l", "lumor"));
    // Destroying the SessionBus stands for the end of the desktop session.
    bus_.reset();
    // The warning has to be there before the interrupt below, or the player could end without
    // having noticed the loss.
    EXPECT_TRUE(Eventually([&] { return ReadFile(lumor_.Dir() / ".stderr").size() > 0; }));
    EXPECT_EQ(kill(pid, 0), 0) << "the player ended with the bus";
    kill(pid, SIGINT);
    const LumorResult result = lumor_.Wait(pid);
    // 130 is 128 plus 2, the number of SIGINT. The two error lines are the warning and the notice
    // of the interrupt.
    EXPECT_EQ(result.exitCode, 130);
    EXPECT_EQ(result.ErrLines(), 2) << result.err;
    EXPECT_EQ(result.err.rfind("lumor: warning: MPRIS: the session bus connection ended: ", 0), 0u)
        << result.err;
}

}  // namespace

// With no session bus to be had, play and capture run as before and say nothing of it.
TEST(E2eDesktop, WithoutASessionBusPlayAndCaptureRunAsBefore)
{
    LumorProcess lumor;
    // One second of sound, so that play reaches its end by itself and Run returns.
    WriteWav(lumor.Dir() / "tone.wav", Tone(8000, 1.0), 8000);
    const std::string nowhere = "unix:path=" + (lumor.Dir() / "no-bus").string();
    // One address is well formed but has no socket behind it, the other cannot be parsed; both
    // must be passed over silently.
    for (const std::string& address : {nowhere, std::string("not an address")}) {
        SCOPED_TRACE(address);
        const LumorResult played =
            lumor.Run({"play", "tone.wav"}, {{"DBUS_SESSION_BUS_ADDRESS", address}});
        EXPECT_EQ(played.exitCode, 0) << played.err;
        EXPECT_EQ(played.err, "");
        EXPECT_EQ(played.out, "tone.wav\n");
    }
    // The play half has been checked by now, so a skip here leaves out only capture.
    if (!PulseServer::Installed())
        GTEST_SKIP() << "pulseaudio and pactl are not installed";
    PulseServer server(lumor.Dir(), {{"lumortest_nobus", "No Bus"}});
    ASSERT_TRUE(server.Ready()) << server.Log();
    const int pid = lumor.Start({"capture"}, {{"SDL_AUDIODRIVER", "pulseaudio"},
                                              {"PULSE_SERVER", server.Address()},
                                              {"DBUS_SESSION_BUS_ADDRESS", nowhere}});
    // Capture runs until interrupted, so the signal waits until the plug-in is loaded and the
    // server reports a source being recorded.
    EXPECT_TRUE(LumorProcess::WaitForPlugin(pid, 60));
    EXPECT_TRUE(Eventually([&] { return !server.RecordedSources().empty(); }, 30000));
    kill(pid, SIGINT);
    const LumorResult captured = lumor.Wait(pid);
    EXPECT_EQ(captured.exitCode, 130);
    EXPECT_EQ(captured.err, "lumor: interrupted\n");
}
