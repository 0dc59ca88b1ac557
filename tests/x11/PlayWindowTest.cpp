// `lumor play` in a real window under a window manager: what the title bar shows.
#include "X11Test.h"

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

using X11Play = X11Test;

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

}  // namespace
