// `lumor play` in a real window under a window manager: what the title bar shows.
#include "X11Session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kDash = "\u2014";

// A quiet stereo tone of `seconds`, long enough that the window outlives the checks.
std::vector<float> Tone(int seconds, int rate)
{
    std::vector<float> samples(static_cast<size_t>(seconds * rate) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return samples;
}

class X11Play : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = X11Session::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        session_ = std::make_unique<X11Session>();
        ASSERT_TRUE(session_->Ok()) << session_->Error();
    }

    // Presses Escape in the window (the plug-in's quit key) and expects a clean exit.
    void Quit(X11Player& player, XWindowId window)
    {
        session_->Focus(window);
        session_->Key("Escape");
        const LumorResult result = player.Stop(15000);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }

    LumorProcess lumor_;
    std::unique_ptr<X11Session> session_;
};

TEST_F(X11Play, TheTitleNamesTheTrackFromItsTagsElseItsFile)
{
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0) << "ffmpeg is needed: scripts/install-deps.sh";
    const fs::path tagged = lumor_.Dir() / "tagged.flac";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=15' -ac 2 "
                           "-metadata title='Night Ride' -metadata artist='Ana \u00d8' '" +
                           tagged.string() + "'")
                              .c_str()),
              0);
    WriteWav(lumor_.Dir() / "plain.wav", Tone(15, 22050), 22050);

    struct Case {
        std::string file;
        std::string title;
    };
    const Case cases[] = {
        {"tagged.flac", "Lumor " + kDash + " Ana \u00d8 - Night Ride"},
        {"plain.wav", "Lumor " + kDash + " plain.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        X11Player player = session_->Start(lumor_, {"play", (lumor_.Dir() / c.file).string()});
        // The window opens with the plug-in's name and takes the track's at its first frame.
        const XWindowId window = session_->WaitForWindow(player.Pid(), "Lumor");
        ASSERT_NE(window, 0u) << "no window of lumor appeared";
        EXPECT_TRUE(session_->WaitUntil([&] { return session_->Title(window) == c.title; }))
            << "the title is \"" << session_->Title(window) << "\"";
        session_->Save(session_->Screenshot(), fs::path(c.file).stem().string());
        Quit(player, window);
    }
}

}  // namespace
