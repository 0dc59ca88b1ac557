// `lumor play` in a real window under a window manager: what the title bar shows, and
// what the window shows while the frame is split over several contexts or drawn by workers.
#include "X11Test.h"

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

class X11Play : public X11Test {
protected:
    std::string ExpectWholePictures(const std::vector<std::pair<std::string, std::string>>& env,
                                    const std::string& shotName);
};

TEST_F(X11Play, TheTitleNamesTheTrackFromItsTagsElseItsFile)
{
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0)
        << "ffmpeg is needed: scripts/install-deps.sh";
    const fs::path tagged = lumor_.Dir() / "tagged.flac";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=30' -ac 2 "
                           "-metadata title='Night Ride' -metadata artist='Ana \u00d8' '" +
                           tagged.string() + "'")
                              .c_str()),
              0);
    const fs::path plain = WriteTone("plain.wav", 30);

    struct Case {
        fs::path file;
        std::string title;
    };
    const Case cases[] = {
        {tagged, "Lumor \u2014 Ana \u00d8 - Night Ride"},
        {plain, "Lumor \u2014 plain.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        X11Player player = Play(c.file, "[Lumor]\nFullScreen=0\n");
        // The window opens with the plug-in's name and takes the track's at its first frame.
        const XWindowId window = session_->WaitForWindow(player.Pid(), "Lumor");
        ASSERT_NE(window, 0u) << "no window of lumor appeared";
        EXPECT_TRUE(session_->WaitUntil([&] { return session_->Title(window) == c.title; }))
            << "the title is \"" << session_->Title(window) << "\"";
        session_->Save(session_->Screenshot(), c.file.stem().string());
        Quit(player, window);
    }
}

TEST_F(X11Play, ALostDisplayEndsThePlayerWithOneLine)
{
    X11Player player = Play(WriteTone("long.wav", 60), "[Lumor]\nFullScreen=0\n");
    const XWindowId window = session_->WaitForWindow(player.Pid(), "long.wav");
    ASSERT_NE(window, 0u);
    session_->StopServer();
    // Neither hung on the dead connection nor killed: it ends by itself.
    EXPECT_TRUE(session_->WaitUntil([&] { return !player.Running(); }, 15000))
        << "the player hangs";
    const LumorResult result = player.Stop(0);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "lumor: the connection to the display was lost\n");
}

// The demo tune played for 2 s at 800 by 600 with `env`: what reaches the window is the
// whole picture, the lit landscape between the black bands and the banner in the lower
// band. The player's standard error, for the caller to look at.
std::string
X11Play::ExpectWholePictures(const std::vector<std::pair<std::string, std::string>>& env,
                             const std::string& shotName)
{
    const std::filesystem::path plugin =
        X11Session::PrivatePlugin(lumor_, "[Lumor]\nFullScreen=0\nScreenX=800\nScreenY=600\n");
    X11Player player =
        session_->Start(lumor_,
                        {"demo", "--window", "--duration", "2", "--plugin", plugin.string()}, env);
    const XWindowId window = session_->WaitForWindow(player.Pid(), "Lumor");
    EXPECT_NE(window, 0u) << "no window of lumor appeared";
    if (window == 0)
        return {};
    XImageRgba shot;
    int lowerBand = -1, landscape = -1, banner = -1;
    // 800 by 600: the scene's rows are 150 to 450, the banner at the right of the lower
    // band. The upper band carries the keys' help at first, so it is not looked at.
    const bool whole = session_->WaitUntil(
        [&] {
            shot = session_->Screenshot(window);
            if (shot.width != 800 || shot.height != 600)
                return false;
            lowerBand = shot.CountUnlike(0, 476, 800, 124, 0x000000) +
                        shot.CountUnlike(0, 452, 640, 20, 0x000000);
            landscape = shot.CountUnlike(0, 160, 800, 280, 0x000000);
            banner = shot.CountUnlike(680, 452, 110, 20, 0x000000);
            return lowerBand == 0 && landscape > 800 * 280 / 10 && banner > 20;
        },
        20000);
    session_->Save(shot, shotName);
    EXPECT_TRUE(whole) << "lit in the lower band: " << lowerBand << "; landscape: " << landscape
                       << "; banner: " << banner;
    const LumorResult result = player.Stop(20000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.err;
}

// The object passes split over four contexts in the player's own process: not a frame with
// slices missing.
TEST_F(X11Play, AFrameSplitOverFourContextsShowsTheLandscapeBandsAndBanner)
{
    ExpectWholePictures({{"LUMOR_SPLIT_CONTEXTS", "4"}, {"LUMOR_PLAY_WORKERS", "1"}},
                        "split-four-contexts");
}

// Frames drawn by four worker processes in turn: the window shows their pictures, whole.
TEST_F(X11Play, FramesOfFourWorkersShowTheLandscapeBandsAndBanner)
{
    const std::string err = ExpectWholePictures({{"LUMOR_PLAY_WORKERS", "4"}}, "four-play-workers");
    // The workers drew: the player said nothing of stopping them.
    EXPECT_EQ(err.find("play workers"), std::string::npos) << err;
}

}  // namespace
