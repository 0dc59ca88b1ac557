// What the top band shows in a real window under a window manager, read back from the X
// server: the keys help on h and ?, hidden by any key; the track panel at a track change;
// the volume keys, whose volume the next run starts with; and titles in every script.
#include "X11Test.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class X11OnScreen : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Not the first start, whose keys help would cover what these tests look for.
        WriteSettings("[Player]\nVolume=100\n");
    }

    fs::path SettingsFile() const
    {
        return lumor_.Dir() / "home" / ".config" / "lumor" / "lumor.ini";
    }
    void WriteSettings(const std::string& text) const
    {
        fs::create_directories(SettingsFile().parent_path());
        WriteFile(SettingsFile(), text);
    }

    // The files in one windowed run of a plug-in of the test's own, at a size given for
    // the run, as a user would give it.
    X11Player PlayFiles(const std::vector<fs::path>& files, XWindowId& window)
    {
        std::vector<std::string> args = {
            "play", "--size", "800x600", "--plugin",
            X11Session::PrivatePlugin(lumor_, "[Lumor]\nFullScreen=0\n").string()};
        for (const fs::path& file : files)
            args.push_back(file.string());
        X11Player player = session_->Start(lumor_, args);
        window = session_->WaitForWindow(player.Pid(), "Lumor");
        if (window != 0)
            session_->Focus(window);
        return player;
    }

    // Pixels of the window's top band that are not black: 0 when the overlay shows nothing.
    int LitInBand(XWindowId window, const char* keep = nullptr)
    {
        const XImageRgba shot = session_->Screenshot(window);
        if (shot.Empty())
            return -1;
        if (keep != nullptr)
            session_->Save(shot, keep);
        return shot.CountUnlike(0, 0, shot.width, shot.height / 4, 0x000000, 40);
    }
    bool BandGoesDark(XWindowId window, int timeoutMs = 10000)
    {
        return session_->WaitUntil([&] { return LitInBand(window) == 0; }, timeoutMs);
    }
    bool BandLights(XWindowId window, int timeoutMs = 5000)
    {
        return session_->WaitUntil([&] { return LitInBand(window) > 500; }, timeoutMs);
    }
    // The first track's panel shows with the first frames and goes after its 3 s; the
    // window is black before it, so its going is only seen after its coming.
    bool StartPanelCameAndWent(XWindowId window)
    {
        return BandLights(window, 30000) && BandGoesDark(window);
    }
};

TEST_F(X11OnScreen, HOrQuestionMarkShowsTheKeysAndAnyKeyHidesThem)
{
    const fs::path song = WriteTone("long.wav", 60);
    XWindowId window = 0;
    X11Player player = PlayFiles({song}, window);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(StartPanelCameAndWent(window)) << LitInBand(window, "start");

    session_->Key("h");
    ASSERT_TRUE(BandLights(window)) << "h shows nothing";
    LitInBand(window, "help");
    session_->Key("q");  // a key that does nothing else
    EXPECT_TRUE(BandGoesDark(window, 3000))
        << "a key leaves the help: " << LitInBand(window, "after-key");

    // '?' is Shift and slash; the slash that typed it must not hide it again.
    session_->Key("slash", {"Shift_L"});
    ASSERT_TRUE(BandLights(window)) << "? shows nothing";
    session_->WaitUntil([] { return false; }, 1000);
    EXPECT_GT(LitInBand(window, "question-mark"), 500) << "the help went by itself";
    session_->Key("h");
    EXPECT_TRUE(BandGoesDark(window, 3000)) << "h again leaves the help";
    Quit(player, window);
}

TEST_F(X11OnScreen, ATrackChangeShowsTheTrackInTheTopBand)
{
    // The first song outlasts the start panel by 5 s, so a slow start never runs the two
    // panels into one.
    const fs::path first = WriteTone("first.wav", 8);
    const fs::path second = WriteTone("second.wav", 60);
    XWindowId window = 0;
    X11Player player = PlayFiles({first, second}, window);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(StartPanelCameAndWent(window)) << LitInBand(window, "start");
    ASSERT_TRUE(session_->WaitUntil(
        [&] { return session_->Title(window).find("second.wav") != std::string::npos; }, 15000));
    // The panel lasts 3 s: a wait up to then is fair to a slow machine.
    EXPECT_TRUE(BandLights(window, 3000)) << "no panel at the track change";
    LitInBand(window, "track-change");
    EXPECT_TRUE(BandGoesDark(window)) << "the panel stays past its time";
    EXPECT_EQ(Quit(player, window).out, "first.wav\nsecond.wav\n");
}

// A title in Romanian, Vietnamese and Japanese, with fonts that have them, shows its own
// glyphs: the panel's title row is not the one a title of "?" in their places gives.
TEST_F(X11OnScreen, TitlesInEveryScriptShowTheirGlyphsNotQuestionMarks)
{
    const struct {
        const char* file;
        const char* title;
    } songs[] = {
        {"scripts.flac", "\u0219\u021B\u1EBF \u6771\u4EAC"},
        {"marks.flac", "??? ??"},
    };
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& song : songs) {
        const std::string made =
            "cd '" + lumor_.Dir().string() +
            "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=30' -ac 2 "
            "-metadata 'title=" +
            song.title + "' -metadata artist=Ana " + song.file;
        ASSERT_EQ(std::system(made.c_str()), 0) << "ffmpeg is needed";
        XWindowId window = 0;
        X11Player player = PlayFiles({lumor_.Dir() / song.file}, window);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(BandLights(window, 30000)) << "no track panel at the start";
        const XImageRgba shot = session_->Screenshot(window);
        session_->Save(shot, song.file);
        ASSERT_EQ(shot.width, 800);
        // The title's row of the panel, above its time, which moves on between the runs.
        const int titleRows = shot.height / 4 * 54 / 100;
        rows.emplace_back(shot.rgba.begin(),
                          shot.rgba.begin() + size_t(shot.width) * 4 * titleRows);
        Quit(player, window);
    }
    EXPECT_NE(rows[0], rows[1]) << "the title was drawn as question marks";
}

TEST_F(X11OnScreen, UpAndDownChangeTheVolumeAndTheNextRunKeepsIt)
{
    const fs::path song = WriteTone("long.wav", 60);
    // Each key waits for the file to hold its step: the display server takes a press that
    // follows a release at once for the key's repeat, which the player ignores.
    const struct {
        std::vector<std::pair<const char*, const char*>> steps;  // key, the file's line after it
    } runs[] = {
        {{{"Down", "Volume=95"}, {"Down", "Volume=90"}, {"Down", "Volume=85"}}},
        {{{"Up", "Volume=90"}}},  // from the 85 the run before left
    };
    for (const auto& run : runs) {
        XWindowId window = 0;
        X11Player player = PlayFiles({song}, window);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(StartPanelCameAndWent(window)) << LitInBand(window, "start");
        for (const auto& [key, kept] : run.steps) {
            SCOPED_TRACE(std::string(key) + " to " + kept);
            session_->Key(key);
            EXPECT_TRUE(session_->WaitUntil([&, kept = kept] {
                return ReadFile(SettingsFile()).find(kept) != std::string::npos;
            })) << ReadFile(SettingsFile());
        }
        EXPECT_TRUE(BandLights(window)) << "no volume panel";
        LitInBand(window, &run == runs ? "volume-panel-first-run" : "volume-panel-next-run");
        Quit(player, window);
    }
}

}  // namespace
