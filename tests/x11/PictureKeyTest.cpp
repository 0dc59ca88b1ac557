// F12 in a playing window: a PNG of the picture in the pictures folder, without the text
// the window shows over it.
#include "X11Test.h"

#include "host/video/PngWriter.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using X11Picture = X11Test;

TEST_F(X11Picture, F12WritesThePictureWithoutTheTextOverIt)
{
    const fs::path pictures = lumor_.Dir() / "home" / "Pictures";
    fs::create_directories(pictures);
    X11Player player = Play(WriteTone("tone.wav", 60), "[Lumor]\nFullScreen=0\n");
    const XWindowId window = session_->WaitForWindow(player.Pid(), "tone.wav");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(session_->Focus(window));
    session_->Key("f");  // the frame rate, in the top band's corner
    // The top band holds text now: the track panel, then the frame rate.
    ASSERT_TRUE(session_->WaitUntil([&] {
        const XImageRgba shot = session_->Screenshot(window);
        return !shot.Empty() && shot.CountUnlike(0, 0, shot.width, shot.height / 4, 0x000000) > 200;
    }));
    std::vector<fs::path> written;
    auto waitFor = [&](size_t count) {
        return session_->WaitUntil([&] {
            written.clear();
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(pictures, ec)) {
                // A picture is written beside its place under a hidden name, then renamed.
                if (entry.path().filename().string().rfind('.', 0) != 0)
                    written.push_back(entry.path());
            }
            return written.size() >= count;
        });
    };
    session_->Key("F12");
    EXPECT_TRUE(waitFor(1)) << "no picture";
    session_->Key("F12");  // within the same second it takes another name, never the first's
    EXPECT_TRUE(waitFor(2)) << written.size() << " pictures";
    session_->Save(session_->Screenshot(window), "window");
    Quit(player, window);

    ASSERT_EQ(written.size(), 2u);
    for (const fs::path& path : written) {
        const std::string name = path.filename().string();
        EXPECT_EQ(name.rfind("tone.wav ", 0), 0u) << name;
        EXPECT_EQ(path.extension(), ".png") << name;
        std::vector<uint8_t> rgba;
        int width = 0;
        int height = 0;
        std::string error;
        ASSERT_TRUE(lumor::ReadPng(path.string(), rgba, width, height, error)) << error;
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 600);
        // The plug-in's top band is black; nothing of the panels is in it.
        int lit = 0;
        for (int y = 0; y < height / 4 - 2; ++y)
            for (int x = 0; x < width; ++x)
                lit += rgba[(static_cast<size_t>(y) * width + x) * 4] > 24;
        EXPECT_EQ(lit, 0) << name;
        // The picture itself is there.
        int picture = 0;
        for (int y = height / 4; y < height * 3 / 4; ++y)
            for (int x = 0; x < width; ++x)
                picture += rgba[(static_cast<size_t>(y) * width + x) * 4 + 1] > 24;
        EXPECT_GT(picture, width * height / 50) << name;
    }
}

}  // namespace
