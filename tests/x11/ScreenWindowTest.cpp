// The player's window on the screen: the picture in proportion in full screen, where the
// window opens and where it comes back to, what other X clients read of its title, and
// what the mouse does over it.
#include "X11Test.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the player on an X screen whose size each test picks, then checks what the display reports:
// pixels, window geometry, properties and the saved settings. SetUp only checks that X can run and
// writes the host settings; a test calls StartScreen before anything that uses session_, then
// PlayWith, which starts the player on one shared song. Framed and FullScreen poll what the window
// manager has set on the player's window. The settings file carries state from one run to the
// next, so a run is ended before a test reads or rewrites it for another.
class X11Screen : public X11Test {
protected:
    // Each test starts a screen of its own shape.
    void SetUp() override
    {
        // A skip returns from SetUp at once and GoogleTest leaves out the test body, so
        // StartScreen is not reached where X cannot run.
        if (const std::string why = X11Session::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        // Not the first start, whose keys help would cover the picture.
        WriteHostSettings("[Player]\nVolume=100\n");
    }
    void StartScreen(int width, int height)
    {
        session_ = std::make_unique<X11Session>(width, height);
        ASSERT_TRUE(session_->Ok()) << session_->Error();
    }

    // Lies under the test's own home folder. The tests read the volume and the window's size back
    // from here.
    fs::path HostSettings() const
    {
        return lumor_.Dir() / "home" / ".config" / "lumor" / "lumor.ini";
    }
    void WriteHostSettings(const std::string& text) const
    {
        fs::create_directories(HostSettings().parent_path());
        WriteFile(HostSettings(), text);
    }

    // `lumor play OPTIONS SONG` with a plug-in that draws 800 by 600 in a window.
    X11Player PlayWith(const std::vector<std::string>& options,
                       std::vector<std::pair<std::string, std::string>> env = {})
    {
        // Written at the first call and kept, so a test that starts the player several times plays
        // the same file.
        if (song_.empty())
            song_ = WriteTone("long.wav", 60);
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), options.begin(), options.end());
        // The picture is 800 by 600, thus 4:3; the bars and centred positions the tests expect are
        // worked out from that shape.
        args.insert(args.end(),
                    {"--plugin",
                     X11Session::PrivatePlugin(lumor_,
                                               "[Lumor]\nFullScreen=0\nScreenX=800\nScreenY=600\n")
                         .string(),
                     song_.string()});
        return session_->Start(lumor_, args, std::move(env));
    }

    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // The player's window once the window manager has framed it, 0 when none is: its
    // client area, and the frame's (left, right, top, bottom) around it.
    XWindowId Framed(const X11Player& player, Rect& client, std::vector<long>& frame)
    {
        // The window is found by the song's file name in its title, so this works only for a
        // player started by PlayWith.
        const XWindowId window = session_->WaitForWindow(player.Pid(), "long.wav");
        // The window manager sets the extents, so four values mean the frame is there. The
        // geometry is read in the same pass, after them, so that it is the framed window's. On a
        // timeout the result is 0 and `client` and `frame` are not to be used.
        const bool framed = window != 0 && session_->WaitUntil([&] {
            frame = session_->CardinalsOf(window, "_NET_FRAME_EXTENTS");
            return frame.size() == 4 &&
                   session_->Geometry(window, client.x, client.y, client.w, client.h);
        });
        return framed ? window : 0;
    }
    bool FullScreen(XWindowId window)
    {
        // The property is a list of states in no fixed order, so it is searched, not compared.
        const auto state = session_->AtomsOf(window, "_NET_WM_STATE");
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_FULLSCREEN") != state.end();
    }

    // Output of a command run against the session's display.
    std::string Run(const std::string& command)
    {
        std::string out;
        // Standard error is joined to the output, so a command's complaint ends up in the failing
        // test's message. If the pipe cannot be opened the result is empty; the exit status is not
        // reported.
        if (std::FILE* pipe =
                popen(("DISPLAY=" + session_->DisplayName() + " " + command + " 2>&1").c_str(),
                      "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                out += buffer;
            pclose(pipe);
        }
        return out;
    }

    fs::path song_;
};

TEST_F(X11Screen, FullScreenShowsThePictureInProportionBetweenBlackBars)
{
    StartScreen(1280, 720);
    // 4:3 on 16:9: 960 by 720 in the middle, a bar of 160 on each side.
    const struct {
        const char* how;
        bool option;
    } cases[] = {{"--fullscreen", true}, {"F11", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        X11Player player = PlayWith(c.option ? std::vector<std::string>{"--fullscreen"}
                                             : std::vector<std::string>{});
        const XWindowId window = session_->WaitForWindow(player.Pid(), "long.wav");
        ASSERT_NE(window, 0u);
        // The second case starts in a window and needs the focus first, or the key would not reach
        // the player.
        if (!c.option) {
            ASSERT_TRUE(session_->Focus(window));
            session_->Key("F11");
        }
        const bool shown = session_->WaitUntil([&] {
            // All the player's windows are asked, so it does not matter whether the full screen
            // one is the window found above.
            const auto windows = session_->Windows(player.Pid());
            return std::any_of(windows.begin(), windows.end(),
                               [&](XWindowId w) { return FullScreen(w); });
        });
        ASSERT_TRUE(shown) << "no window went full screen";
        XImageRgba shot;
        int leftBar = -1, rightBar = -1, pictureLeft = -1, pictureRight = -1;
        // The picture's own edges are lit: the field on the left, the banner on the right.
        const bool inProportion = session_->WaitUntil(
            [&] {
                shot = session_->Screenshot();
                if (shot.Empty())
                    return false;
                // The bars are columns 0 to 159 and 1120 to 1279, since 160 + 960 = 1120. The
                // strips checked for light are the 40 columns just inside the picture on each
                // side.
                leftBar = shot.CountUnlike(0, 0, 160, 720, 0x000000);
                rightBar = shot.CountUnlike(1120, 0, 160, 720, 0x000000);
                pictureLeft = shot.CountUnlike(160, 0, 40, 720, 0x000000);
                pictureRight = shot.CountUnlike(1080, 0, 40, 720, 0x000000);
                // Dark bars alone would also pass on a black screen, and a picture drawn too small
                // would leave its edges dark. A stretched one would light the bars.
                return leftBar == 0 && rightBar == 0 && pictureLeft > 0 && pictureRight > 0;
            },
            20000);
        session_->Save(shot, c.option ? "fullscreen-option" : "fullscreen-f11");
        EXPECT_TRUE(inProportion) << "lit in the bars: " << leftBar << " and " << rightBar
                                  << "; at the picture's edges: " << pictureLeft << " and "
                                  << pictureRight;
        // The run has to end with code 0, which an interrupted one does not: a signal gives 128
        // plus its number.
        session_->Key("Escape");
        EXPECT_EQ(player.Stop(15000).exitCode, 0);
    }
}

TEST_F(X11Screen, FullScreenGoesToTheScreenChosenAndNoneThatIsMissing)
{
    StartScreen(1024, 600);
    // Screens count from 0 and this display has one, so 1 is the first number that is missing.
    X11Player missing = PlayWith({"--display", "1"});
    const LumorResult refused = missing.Stop(15000);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "lumor: --display 1: no such screen (the display has 1, numbered from 0)\n");

    X11Player player = PlayWith({"--display", "0", "--fullscreen"});
    EXPECT_TRUE(session_->WaitUntil([&] {
        for (XWindowId w : session_->Windows(player.Pid())) {
            int x = 0, y = 0, width = 0, height = 0;
            // Position and size must both match the screen; the 800 by 600 window the plug-in asks
            // for would not.
            if (session_->Geometry(w, x, y, width, height) && x == 0 && y == 0 && width == 1024 &&
                height == 600)
                return true;
        }
        return false;
    })) << "nothing covers the screen";
    session_->Key("Escape");
    EXPECT_EQ(player.Stop(15000).exitCode, 0);
}

TEST_F(X11Screen, ALargeWindowOpensCentredWithinASmallScreenInItsProportions)
{
    StartScreen(1024, 600);
    X11Player player = PlayWith({"--size", "1920x1080"});
    Rect client;
    std::vector<long> frame;
    const XWindowId window = Framed(player, client, frame);
    ASSERT_NE(window, 0u);
    // The extents come as left, right, top, bottom. Taking them off or adding them to the client
    // area gives the outer edges, which are what must fit on the screen.
    const int left = client.x - static_cast<int>(frame[0]);
    const int right = client.x + client.w + static_cast<int>(frame[1]);
    const int top = client.y - static_cast<int>(frame[2]);
    const int bottom = client.y + client.h + static_cast<int>(frame[3]);
    SCOPED_TRACE(testing::Message()
                 << "framed " << left << "," << top << " to " << right << "," << bottom);
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(right, 1024);
    EXPECT_LE(bottom, 600);
    // The margins are `left` and 1024 - `right`; they are equal exactly when left + right is 1024.
    // A sum off by 8 is a window 4 pixels off centre.
    EXPECT_NEAR(left + right, 1024, 8) << "not centred across";
    EXPECT_NEAR(top + bottom, 600, 8) << "not centred down";
    EXPECT_GE(client.w, 1000) << "shrunk more than the screen asks";
    // At 16:9 this gives 1920. For a width of 1024 the height is 576; 575 gives 1923.3 and still
    // passes as rounding, 574 gives 1926.7 and fails.
    EXPECT_NEAR(client.w * 1080.0 / client.h, 1920.0, 4.0) << client.w << "x" << client.h;
    Quit(player, window);
}

TEST_F(X11Screen, TheWindowComesBackWhereItWasLeftWhileThatIsOnTheScreen)
{
    StartScreen(1280, 900);
    {
        X11Player player = PlayWith({});
        Rect opened;
        std::vector<long> frame;
        const XWindowId window = Framed(player, opened, frame);
        ASSERT_NE(window, 0u);
        session_->MoveResize(window, 200, 150, 640, 480);
        Rect moved;
        // The move is asked of the window manager and takes effect later. Quitting before it shows
        // could save the old place.
        EXPECT_TRUE(session_->WaitUntil([&] {
            return session_->Geometry(window, moved.x, moved.y, moved.w, moved.h) &&
                   moved.x == 200 && moved.y == 150 && moved.w == 640 && moved.h == 480;
        })) << moved.x
            << "," << moved.y << " " << moved.w << "x" << moved.h;
        Quit(player, window);
    }
    // Read only after the first run has ended. The whole text is also the settings of the "kept"
    // run below, which proves the saved position by opening there.
    const std::string kept = ReadFile(HostSettings());
    EXPECT_NE(kept.find("WindowWidth=640\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("WindowHeight=480\n"), std::string::npos) << kept;

    // Back at the very place, with no creep by the frame; then a place on a screen that is
    // gone gives a window centred at the picture's size.
    const struct {
        const char* what;
        std::string settings;
        Rect expected;
        // Zero for the kept place, where any drift is an error. The centred case expects (1280 -
        // 800) / 2 = 240 and (900 - 600) / 2 = 150, with room for the frame to shift the client
        // area.
        int tolerance;
    } runs[] = {
        {"kept", kept, {200, 150, 640, 480}, 0},
        {"off the screen",
         "[Player]\nVolume=100\nWindowX=3000\nWindowY=150\nWindowWidth=640\nWindowHeight=480\n",
         {240, 150, 800, 600},
         16},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        // Written before each run, so that neither starts from what the run before it left.
        WriteHostSettings(run.settings);
        X11Player player = PlayWith({});
        Rect got;
        std::vector<long> frame;
        const XWindowId window = Framed(player, got, frame);
        ASSERT_NE(window, 0u);
        EXPECT_NEAR(got.x, run.expected.x, run.tolerance);
        EXPECT_NEAR(got.y, run.expected.y, run.tolerance);
        EXPECT_EQ(got.w, run.expected.w);
        EXPECT_EQ(got.h, run.expected.h);
        Quit(player, window);
    }
}

TEST_F(X11Screen, EveryClientReadsTheTitlesOfTheWindowAndTheDialog)
{
    StartScreen(1280, 900);
    // A UTF-8 locale, whose own encoding SDL would name WM_NAME's type after.
    X11Player player = PlayWith({}, {{"LC_ALL", "C.UTF-8"}});
    const XWindowId window = session_->WaitForWindow(player.Pid(), "long.wav");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(session_->Focus(window));
    session_->Key("F1");
    const XWindowId dialog = session_->WaitForWindow(player.Pid(), "Settings");
    ASSERT_NE(dialog, 0u) << "F1 opened no dialog";

    const struct {
        const char* what;
        XWindowId window;
        const char* name;  // what a search by name finds it by
    } windows[] = {{"window", window, "Lumor"}, {"dialog", dialog, "Settings"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        const std::string type = session_->PropertyType(w.window, "WM_NAME");
        // These are the types older clients understand for WM_NAME; the UTF-8 title belongs in
        // _NET_WM_NAME, checked next.
        EXPECT_TRUE(type == "STRING" || type == "COMPOUND_TEXT") << "WM_NAME is " << type;
        EXPECT_EQ(session_->PropertyType(w.window, "_NET_WM_NAME"), "UTF8_STRING");
        const std::string found = Run(std::string("xdotool search --name ") + w.name);
        // xdotool prints one decimal window number a line. The line breaks on both sides make it
        // match whole, so 123 is not found inside 41234; the one put in front lets the first line
        // match too.
        EXPECT_NE(("\n" + found).find("\n" + std::to_string(w.window) + "\n"), std::string::npos)
            << "xdotool found: " << found;
    }
    session_->Key("Escape");  // the dialog
    // Waits until only the player's window is left, so that Quit does not meet the dialog still
    // open.
    EXPECT_TRUE(session_->WaitUntil([&] { return session_->Windows(player.Pid()).size() == 1; }));
    Quit(player, window);
}

TEST_F(X11Screen, ADoubleClickTogglesFullScreenAndTheWheelTurnsTheVolume)
{
    StartScreen(1280, 720);
    X11Player player = PlayWith({});
    Rect client;
    std::vector<long> frame;
    const XWindowId window = Framed(player, client, frame);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(session_->Focus(window));
    session_->MovePointer(client.x + client.w / 2, client.y + client.h / 2);

    // SetUp saved a volume of 100 and a notch is worth 5: two down give 90, then one up gives 95.
    // The second step builds on the first, so the order matters.
    for (const auto& [notches, kept] : {std::pair{-2, "Volume=90"}, std::pair{1, "Volume=95"}}) {
        SCOPED_TRACE(kept);
        session_->Wheel(notches);
        // `kept` is a structured binding, which C++17 does not let a lambda capture by name, hence
        // the copy made in the capture.
        EXPECT_TRUE(session_->WaitUntil([&, kept = kept] {
            return ReadFile(HostSettings()).find(kept) != std::string::npos;
        })) << ReadFile(HostSettings());
    }

    auto fullScreen = [&] { return FullScreen(window); };
    session_->Click(2);
    EXPECT_TRUE(session_->WaitUntil(fullScreen)) << "a double-click left the window as it was";
    // The middle of the 1280 by 720 screen, which the full screen window covers wherever the
    // window was before.
    session_->MovePointer(640, 360);
    session_->Click(2);
    EXPECT_TRUE(session_->WaitUntil([&] { return !fullScreen(); }))
        << "a second double-click left it full screen";
    Quit(player, window);
}

}  // namespace
