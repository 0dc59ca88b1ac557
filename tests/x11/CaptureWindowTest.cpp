// `lumor capture` in a real window: its title names what another player on the desktop
// plays, read from a session bus and a sound server of the test's own.
#include "X11Test.h"

#include "e2e/PulseServer.h"
#include "e2e/SessionBus.h"
#include "host/app/ShownText.h"

#include <functional>
#include <memory>
#include <string>

namespace {

// Adds a private sound server with one sink and a private session bus, so neither the desktop's
// players nor its sound devices can change the titles expected here.
class X11Capture : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!PulseServer::Installed() || !SessionBus::Installed())
            GTEST_SKIP() << "pulseaudio, pactl and dbus-daemon are needed: scripts/install-deps.sh";
        if (!std::filesystem::exists(LumorProcess::BinDir() / "lumor_fake_mpris_player"))
            GTEST_SKIP() << "built without libsystemd's headers: no fake player";
        server_ = std::make_unique<PulseServer>(lumor_.Dir(), std::vector<PulseServer::Sink>{
                                                                  {"lumortest_x", "Studio X"}});
        ASSERT_TRUE(server_->Ready()) << server_->Log();
        bus_ = std::make_unique<SessionBus>(lumor_.Dir());
        ASSERT_TRUE(bus_->Ready()) << ReadFile(bus_->Dir() / "daemon.log");
    }

    // Starts a windowed capture from a private copy of the plug-in. The caller's options go last,
    // and the environment points the player at this fixture's sound server and bus; a test can
    // call it again for a second run.
    X11Player Capture(const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {
            "capture", "--plugin",
            X11Session::PrivatePlugin(lumor_, "[Lumor]\nFullScreen=0\n").string()};
        args.insert(args.end(), options.begin(), options.end());
        return session_->Start(lumor_, args,
                               {{"SDL_AUDIODRIVER", "pulseaudio"},
                                {"PULSE_SERVER", server_->Address()},
                                {"DBUS_SESSION_BUS_ADDRESS", bus_->Address()}});
    }

    std::unique_ptr<PulseServer> server_;
    std::unique_ptr<SessionBus> bus_;
};

TEST_F(X11Capture, TheTitleNamesWhatTheLatestPlayerToStartPlays)
{
    // Held by pointer because the last step destroys the player to make it leave the bus.
    auto first = std::make_unique<FakePlayer>(*bus_, "first");
    ASSERT_TRUE(first->Ready()) << bus_->Run("playerctl -l");
    // Sent before the capture starts, so the first step checks that a player already playing is
    // picked up without any change to announce it.
    first->Send("play Artist|Title");

    // Not the first start, whose keys help would cover the top band.
    const std::filesystem::path settings = lumor_.Dir() / "home" / ".config" / "lumor";
    // Lies under the run's private home folder, so the user's own settings are not touched.
    std::filesystem::create_directories(settings);
    WriteFile(settings / "lumor.ini", "[Player]\nVolume=100\n");
    X11Player capture = Capture({});
    const XWindowId window = session_->WaitForWindow(capture.Pid(), "Lumor");
    ASSERT_NE(window, 0u) << "no window of lumor appeared";
    // The title to fall back on when no player is playing: it names the monitor of the fixture's
    // single sink.
    const std::string device = "Lumor \u2014 live: Monitor of Studio X";
    const std::string longName(100000, 'A');
    std::unique_ptr<FakePlayer> second;
    auto bandLit = [&] {
        // Looks at the top quarter of the window, where the track panel is drawn, and counts the
        // pixels that are not close to black.
        const XImageRgba shot = session_->Screenshot(window);
        return shot.CountUnlike(0, 0, shot.width, shot.height / 4, 0x000000, 40) > 0;
    };
    // The steps build on one another and must stay in this order. The second player pauses in the
    // third step and stays paused, so the title returns to the first, which never stopped. When
    // the first pauses too, nothing is playing and the device's name comes back; had the second
    // still been playing, its song would show instead.
    const struct {
        const char* what;
        std::function<void()> act;
        std::string title;
        bool band = false;  // checked to light up from dark: the line shows there too
    } steps[] = {
        {"playing before the start", [] {}, "Lumor \u2014 Artist \u2013 Title"},
        {"a player that comes later and plays",
         [&] {
             // Created here rather than before the loop, so that it joins the bus while the
             // capture is already running.
             second = std::make_unique<FakePlayer>(*bus_, "second");
             second->Send("play Other|Song");
         },
         "Lumor \u2014 Other \u2013 Song", true},
        {"the latest to start pauses", [&] { second->Send("pause"); },
         "Lumor \u2014 Artist \u2013 Title"},
        // Tags show as file tags do: controls escaped, a title as long as a book shortened.
        {"controls", [&] { first->Send("play Bad\\x07\\x1bName|Line\\x0aBreak"); },
         "Lumor \u2014 Bad\\x07\\x1BName \u2013 Line\\nBreak"},
        {"a huge title", [&] { first->Send("play " + longName + "|T"); },
         "Lumor \u2014 " + lumor::Shown(longName) + " \u2013 T"},
        {"none plays", [&] { first->Send("pause"); }, device},
        {"it plays again", [&] { first->Send("play Artist|Title"); },
         "Lumor \u2014 Artist \u2013 Title"},
        {"it leaves the bus", [&] { first.reset(); }, device},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A panel left from an earlier change would pass the check below at once, so the band has
        // to be dark before the step acts.
        if (step.band) {
            EXPECT_TRUE(session_->WaitUntil([&] { return !bandLit(); })) << "the band stays lit";
        }
        step.act();
        // Polled, because the change has to travel from the fake player over the bus to the
        // window. The failure text is cut to 300 characters, since one step sends a name of
        // 100,000.
        EXPECT_TRUE(session_->WaitUntil([&] { return session_->Title(window) == step.title; }))
            << "the title is \"" << session_->Title(window).substr(0, 300) << "\"";
        if (step.band) {
            EXPECT_TRUE(session_->WaitUntil(bandLit, 3000)) << "no track panel at the change";
        }
        session_->Save(session_->Screenshot(), step.what);
    }
    Quit(capture, window);

    // Told not to read the bus, it names the device whatever plays.
    second->Send("play Other|Song");
    // The second player has just been set playing again, so there is a song on the bus that this
    // run would show if it read it.
    X11Player plain = Capture({"--no-mpris"});
    const XWindowId plainWindow = session_->WaitForWindow(plain.Pid(), device);
    // The window was found by the device's title, so what is left to rule out is a later change.
    // The check below passes when its wait runs out after two seconds with the title unchanged.
    ASSERT_NE(plainWindow, 0u) << "no window named after the device";
    // Long enough for a title from the bus to have come.
    EXPECT_FALSE(session_->WaitUntil([&] { return session_->Title(plainWindow) != device; }, 2000))
        << session_->Title(plainWindow);
    Quit(plain, plainWindow);
}

}  // namespace
