// Shapes changed while the music plays, by key and by --cycle: the plug-in starts again on
// the run's private settings with the new shape, the camera goes on from where it stood,
// and the user's settings file is not touched.
#include "X11Test.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Loud noise moves the camera, which follows the music wholly; the silence after it holds
// the camera still and the field flat, so the picture is the camera's place alone.
constexpr const char* kSettings =
    "[Lumor]\nFullScreen=0\nObjType=3\nCamSpeed=50\nCamFollowMusic=100\n";

class X11Shapes : public X11Test {
protected:
    fs::path WriteNoiseThenSilence(const std::string& name, double noiseSeconds, double seconds)
    {
        constexpr int kRate = 22050;
        std::vector<float> stereo(static_cast<size_t>(2 * kRate * seconds), 0.0f);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (size_t i = 0; i < static_cast<size_t>(2 * kRate * noiseSeconds); ++i)
            stereo[i] = noise(random);
        const fs::path path = lumor_.Dir() / name;
        WriteWav(path, stereo, kRate);
        return path;
    }

    // The picture between the black bands in blocks of 16 by 16 pixels, each lit when most
    // of its pixels are. The colour pattern, which every start picks anew, does not change
    // it, nor does the post pass's wobble at the edges.
    std::vector<bool> Mask(XWindowId window)
    {
        constexpr int kBlock = 16;
        const XImageRgba shot = session_->Screenshot(window);
        std::vector<bool> mask;
        const int top = shot.height * 27 / 100;
        const int bottom = shot.height * 73 / 100;
        for (int by = top; by + kBlock <= bottom; by += kBlock) {
            for (int bx = 0; bx + kBlock <= shot.width; bx += kBlock) {
                int lit = 0;
                for (int y = by; y < by + kBlock; ++y) {
                    for (int x = bx; x < bx + kBlock; ++x) {
                        const uint8_t* p =
                            &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
                        // The background between the bands is 10, 10, 10; lit objects are
                        // brighter.
                        lit += p[0] * 3 + p[1] * 6 + p[2] > 10 * 22;
                    }
                }
                mask.push_back(lit * 2 > kBlock * kBlock);
            }
        }
        return mask;
    }
    static double Unlike(const std::vector<bool>& a, const std::vector<bool>& b)
    {
        if (a.empty() || a.size() != b.size())
            return 1.0;
        size_t differ = 0;
        for (size_t i = 0; i < a.size(); ++i)
            differ += a[i] != b[i];
        return static_cast<double>(differ) / static_cast<double>(a.size());
    }
    // Once the picture has held still for a second: the camera has stopped and the field
    // lies flat.
    std::vector<bool> StillMask(XWindowId window)
    {
        using Clock = std::chrono::steady_clock;
        std::vector<bool> last = Mask(window);
        auto since = Clock::now();
        session_->WaitUntil(
            [&] {
                const std::vector<bool> now = Mask(window);
                if (Unlike(last, now) > 0.01 || std::count(now.begin(), now.end(), true) < 20) {
                    last = now;
                    since = Clock::now();
                }
                return Clock::now() - since > std::chrono::seconds(1);
            },
            30000);
        return last;
    }
    // The still picture once the noise has moved the camera and ended.
    std::vector<bool> MovedThenStillMask(XWindowId window)
    {
        std::vector<bool> first;
        session_->WaitUntil([&] {
            first = Mask(window);
            return std::count(first.begin(), first.end(), true) >= 20;
        });
        EXPECT_TRUE(session_->WaitUntil([&] { return Unlike(Mask(window), first) > 0.05; }, 20000))
            << "the noise does not move the camera";
        return StillMask(window);
    }
    // The frame window the plug-in makes when it starts again, in place of `old`.
    XWindowId NextWindow(int pid, XWindowId old)
    {
        XWindowId found = 0;
        session_->WaitUntil(
            [&] {
                for (XWindowId window : session_->Windows(pid)) {
                    if (window != old && session_->Title(window).find("Lumor") == 0)
                        found = window;
                }
                return found != 0;
            },
            20000);
        return found;
    }
    // The shape in the run's private settings, the file the plug-in reads at its start.
    int PrivateShape()
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(lumor_.RuntimeDir(), ec)) {
            const std::string text = ReadFile(entry.path() / "kestrel7.ini");
            const size_t at = text.find("ObjType=");
            if (at != std::string::npos)
                return std::atoi(text.c_str() + at + 8);
        }
        return -1;
    }
    // The view a fresh start has: the camera at the beginning of its path.
    std::vector<bool> StartView()
    {
        X11Player player =
            session_->Start(lumor_,
                            {"play", WriteNoiseThenSilence("silence.wav", 0, 60).string(),
                             "--plugin", X11Session::PrivatePlugin(lumor_, kSettings).string()});
        const XWindowId window = session_->WaitForWindow(player.Pid(), "silence.wav");
        EXPECT_NE(window, 0u);
        std::vector<bool> view = StillMask(window);
        Quit(player, window);
        return view;
    }
};

TEST_F(X11Shapes, AKeyChangesTheShapeAndTheCameraGoesOnWhereItStood)
{
    const std::vector<bool> start = StartView();
    const fs::path plugin = X11Session::PrivatePlugin(lumor_, kSettings);
    const std::string settingsBefore = ReadFile(plugin.parent_path() / "kestrel7.ini");
    X11Player player =
        session_->Start(lumor_, {"play", WriteNoiseThenSilence("noise.wav", 3, 60).string(),
                                 "--plugin", plugin.string()});
    XWindowId window = session_->WaitForWindow(player.Pid(), "noise.wav");
    ASSERT_NE(window, 0u);
    const std::vector<bool> before = MovedThenStillMask(window);
    ASSERT_GT(Unlike(before, start), 0.1) << "the noise did not move the camera far";
    session_->Save(session_->Screenshot(window), "chamfer-box");

    ASSERT_TRUE(session_->Focus(window));
    session_->Key("1");
    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u) << "the plug-in did not start again";
    EXPECT_EQ(PrivateShape(), 0);
    const std::vector<bool> sphere = StillMask(window);
    session_->Save(session_->Screenshot(window), "sphere");
    EXPECT_GT(Unlike(sphere, before), 0.02) << "the spheres look like the boxes";

    ASSERT_TRUE(session_->Focus(window));
    session_->Key("n");  // Sphere, then Dense Sphere
    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(PrivateShape(), 1);
    ASSERT_TRUE(session_->Focus(window));
    session_->Key("4");  // back to the Chamfer Box
    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(PrivateShape(), 3);
    const std::vector<bool> after = StillMask(window);
    session_->Save(session_->Screenshot(window), "chamfer-box-again");
    // A few blocks at the field's edge come and go with the post pass's wobble; a camera
    // back at its start changes a fifth of them.
    EXPECT_LT(Unlike(after, before), 0.06) << "the camera moved on a change of shape";
    EXPECT_GT(Unlike(after, start), 0.1) << "the camera went back to its start";

    Quit(player, window);
    EXPECT_EQ(ReadFile(plugin.parent_path() / "kestrel7.ini"), settingsBefore);
}

TEST_F(X11Shapes, CycleChangesToAnotherShapeByItselfAndTheCameraGoesOn)
{
    const fs::path plugin = X11Session::PrivatePlugin(lumor_, kSettings);
    const std::string settingsBefore = ReadFile(plugin.parent_path() / "kestrel7.ini");
    // The change is due at 4 s, in the silence: with no beat it comes 5 s later.
    X11Player player =
        session_->Start(lumor_, {"play", WriteNoiseThenSilence("noise.wav", 3, 60).string(),
                                 "--cycle", "4", "--plugin", plugin.string()});
    XWindowId window = session_->WaitForWindow(player.Pid(), "noise.wav");
    ASSERT_NE(window, 0u);
    const std::vector<bool> before = MovedThenStillMask(window);
    EXPECT_EQ(PrivateShape(), 3);

    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u) << "--cycle changed nothing";
    const int cycled = PrivateShape();
    EXPECT_NE(cycled, 3);
    EXPECT_GE(cycled, 0);
    // Back to the first shape by key, before the next change is due: the same view.
    ASSERT_TRUE(session_->Focus(window));
    session_->Key("4");
    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(PrivateShape(), 3);
    EXPECT_LT(Unlike(StillMask(window), before), 0.06) << "the camera moved on a change of shape";

    Quit(player, window);
    EXPECT_EQ(ReadFile(plugin.parent_path() / "kestrel7.ini"), settingsBefore);
}

}  // namespace
