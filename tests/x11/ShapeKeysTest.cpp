// Shapes changed while the music plays, by key and by --cycle: the plug-in starts again on
// the run's private settings with the new shape, the camera goes on from where it stood,
// and the user's settings file is not touched.
#include "X11Test.h"

#include <lumor/SettingsFile.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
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

// Outlines seen from the same place of the camera lie close, however the colour patterns
// shade the field; from the start of the path, several times as far.
constexpr double kSamePlace = 0.1;
constexpr double kOtherPlace = 0.12;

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

    // Where the field begins from the left in each row of 16-pixel blocks of the picture,
    // as a share of the width: the outline of the field against the background, which the
    // camera's place sets. Colour patterns, which each start picks anew, can leave the
    // field's far or shaded side as dark as the background, never its lit edge.
    using Outline = std::vector<double>;
    Outline FieldOutline(XWindowId window)
    {
        constexpr int kBlock = 16;
        const XImageRgba shot = session_->Screenshot(window);
        Outline outline;
        if (shot.Empty())
            return outline;
        const int columns = shot.width / kBlock;
        const int top = shot.height * 27 / 100;
        const int bottom = shot.height * 73 / 100;
        // Lit is relative to the brightest of the picture: the background between the bands
        // is 10, 10, 10 exactly, and the darkest colour pattern stays near it in the shade.
        std::vector<uint8_t> levels;
        for (int y = top; y < bottom; y += 4) {
            for (int x = 0; x < shot.width; x += 4) {
                const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
                levels.push_back(std::max({p[0], p[1], p[2]}));
            }
        }
        std::sort(levels.begin(), levels.end());
        const int bright = levels.empty() ? 10 : levels[levels.size() * 99 / 100];
        const int threshold = 10 + std::max(2, (bright - 10) * 8 / 100);
        for (int by = top; by + kBlock <= bottom; by += kBlock) {
            int first = columns;
            for (int bx = 0; bx < columns && first == columns; ++bx) {
                int lit = 0;
                for (int y = by; y < by + kBlock; ++y) {
                    for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
                        const uint8_t* p =
                            &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
                        lit += std::max({p[0], p[1], p[2]}) > threshold;
                    }
                }
                if (lit * 20 >= kBlock * kBlock)
                    first = bx;
            }
            outline.push_back(static_cast<double>(first) / columns);
        }
        return outline;
    }
    // How far two outlines lie apart: the mean shift of a row's edge, as a share of the
    // width.
    static double Apart(const Outline& a, const Outline& b)
    {
        if (a.empty() || a.size() != b.size())
            return 1.0;
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i)
            sum += std::fabs(a[i] - b[i]);
        return sum / static_cast<double>(a.size());
    }
    // Once the outline has held still for a second: the camera has stopped and the field
    // lies flat.
    Outline StillOutline(XWindowId window)
    {
        using Clock = std::chrono::steady_clock;
        Outline last = FieldOutline(window);
        auto since = Clock::now();
        session_->WaitUntil(
            [&] {
                const Outline now = FieldOutline(window);
                if (Apart(last, now) > 0.003 ||
                    std::count(now.begin(), now.end(), 1.0) == static_cast<long>(now.size())) {
                    last = now;
                    since = Clock::now();
                }
                return Clock::now() - since > std::chrono::seconds(1);
            },
            30000);
        return last;
    }
    // The still outline once the noise has moved the camera and ended.
    Outline MovedThenStillOutline(XWindowId window)
    {
        Outline first;
        session_->WaitUntil([&] {
            first = FieldOutline(window);
            return !first.empty() &&
                   std::count(first.begin(), first.end(), 1.0) < static_cast<long>(first.size());
        });
        EXPECT_TRUE(
            session_->WaitUntil([&] { return Apart(FieldOutline(window), first) > 0.05; }, 20000))
            << "the noise does not move the camera";
        return StillOutline(window);
    }
    // The share of the picture's pixels that two shots do not share.
    static double Changed(const XImageRgba& a, const XImageRgba& b)
    {
        if (a.Empty() || a.width != b.width || a.height != b.height)
            return 1.0;
        size_t changed = 0;
        for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
            changed += std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) +
                           std::abs(a.rgba[i + 2] - b.rgba[i + 2]) >
                       48;
        return static_cast<double>(changed) / static_cast<double>(a.rgba.size() / 4);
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
    // The shape in the private settings of the run `pid` (its play workers have copies of
    // their own), the file the plug-in reads at its start.
    int PrivateShape(int pid)
    {
        std::error_code ec;
        const std::string owner = std::to_string(pid) + "-";
        for (const auto& entry : fs::directory_iterator(lumor_.RuntimeDir(), ec)) {
            if (entry.path().filename().string().rfind(owner, 0) != 0)
                continue;
            const std::string text = ReadFile(entry.path() / LUMOR_SETTINGS_FILE_NAME);
            const size_t at = text.find("ObjType=");
            if (at != std::string::npos)
                return std::atoi(text.c_str() + at + 8);
        }
        return -1;
    }
    // Key 4 brings the Chamfer Box back; the camera must stand where it stood before the
    // changes, not back at the start of its path. `window` follows the new window.
    void BackToTheBoxCameraCarriedOn(int pid, XWindowId& window, const Outline& before,
                                     const Outline& start)
    {
        ASSERT_TRUE(session_->Focus(window));
        session_->Key("4");
        window = NextWindow(pid, window);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(PrivateShape(pid), 3);
        const Outline after = StillOutline(window);
        session_->Save(session_->Screenshot(window), "chamfer-box-again");
        EXPECT_LT(Apart(after, before), kSamePlace) << "the camera moved on a change of shape";
        EXPECT_LT(Apart(after, before) * 3, Apart(after, start))
            << "the camera went back to its start";
    }
    // A minute on the test's settings and a plug-in of its own, loud for `noiseSeconds`;
    // `window` is its frame window, 0 if none came.
    X11Player PlayNoise(const std::string& name, double noiseSeconds,
                        std::vector<std::pair<std::string, std::string>> env, XWindowId& window)
    {
        X11Player player =
            session_->Start(lumor_,
                            {"play", WriteNoiseThenSilence(name, noiseSeconds, 60).string(),
                             "--plugin", X11Session::PrivatePlugin(lumor_, kSettings).string()},
                            std::move(env));
        window = session_->WaitForWindow(player.Pid(), name);
        return player;
    }
    // The outline a fresh start has: the camera at the beginning of its path.
    Outline StartView()
    {
        XWindowId window = 0;
        X11Player player = PlayNoise("silence.wav", 0, {}, window);
        EXPECT_NE(window, 0u);
        const Outline view = StillOutline(window);
        session_->Save(session_->Screenshot(window), "start");
        Quit(player, window);
        return view;
    }
};

TEST_F(X11Shapes, AKeyChangesTheShapeAndTheCameraGoesOnWhereItStood)
{
    const Outline start = StartView();
    const fs::path plugin = X11Session::PrivatePlugin(lumor_, kSettings);
    const std::string settingsBefore = ReadFile(plugin.parent_path() / LUMOR_SETTINGS_FILE_NAME);
    X11Player player =
        session_->Start(lumor_, {"play", WriteNoiseThenSilence("noise.wav", 3, 60).string(),
                                 "--plugin", plugin.string()});
    XWindowId window = session_->WaitForWindow(player.Pid(), "noise.wav");
    ASSERT_NE(window, 0u);
    const Outline before = MovedThenStillOutline(window);
    ASSERT_GT(Apart(before, start), kOtherPlace) << "the noise did not move the camera far";
    const XImageRgba boxes = session_->Screenshot(window);
    session_->Save(boxes, "chamfer-box");

    ASSERT_TRUE(session_->Focus(window));
    session_->Key("1");
    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u) << "the plug-in did not start again";
    EXPECT_EQ(PrivateShape(player.Pid()), 0);
    EXPECT_LT(Apart(StillOutline(window), before), kSamePlace) << "the camera moved";
    const XImageRgba spheres = session_->Screenshot(window);
    session_->Save(spheres, "sphere");
    EXPECT_GT(Changed(spheres, boxes), 0.1) << "the picture did not change";

    ASSERT_TRUE(session_->Focus(window));
    session_->Key("n");  // Sphere, then Dense Sphere
    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(PrivateShape(player.Pid()), 1);
    BackToTheBoxCameraCarriedOn(player.Pid(), window, before, start);
    ASSERT_FALSE(HasFatalFailure());

    Quit(player, window);
    EXPECT_EQ(ReadFile(plugin.parent_path() / LUMOR_SETTINGS_FILE_NAME), settingsBefore);
}

TEST_F(X11Shapes, CycleChangesToAnotherShapeByItselfAndTheCameraGoesOn)
{
    const Outline start = StartView();
    const fs::path plugin = X11Session::PrivatePlugin(lumor_, kSettings);
    const std::string settingsBefore = ReadFile(plugin.parent_path() / LUMOR_SETTINGS_FILE_NAME);
    // The change is due at 4 s, in the silence: with no beat it comes 5 s later. One
    // process, so the sound is not held back for workers: held back by a slow build's lag,
    // the noise would still be heard, and beat, when the change is due.
    X11Player player = session_->Start(lumor_,
                                       {"play", WriteNoiseThenSilence("noise.wav", 3, 60).string(),
                                        "--cycle", "4", "--plugin", plugin.string()},
                                       {{"LUMOR_PLAY_WORKERS", "1"}});
    XWindowId window = session_->WaitForWindow(player.Pid(), "noise.wav");
    ASSERT_NE(window, 0u);
    const Outline before = MovedThenStillOutline(window);
    ASSERT_GT(Apart(before, start), kOtherPlace) << "the noise did not move the camera far";
    const XImageRgba boxes = session_->Screenshot(window);
    session_->Save(boxes, "chamfer-box");
    EXPECT_EQ(PrivateShape(player.Pid()), 3);

    window = NextWindow(player.Pid(), window);
    ASSERT_NE(window, 0u) << "--cycle changed nothing";
    const int cycled = PrivateShape(player.Pid());
    session_->Save(session_->Screenshot(window), "cycled");
    EXPECT_NE(cycled, 3);
    EXPECT_GE(cycled, 0);
    EXPECT_GT(Changed(session_->Screenshot(window), boxes), 0.1) << "the picture did not change";
    // Towers stand out of a flat field, so the outline is compared on the first shape,
    // chosen again by key before the next change is due.
    BackToTheBoxCameraCarriedOn(player.Pid(), window, before, start);
    ASSERT_FALSE(HasFatalFailure());

    Quit(player, window);
    EXPECT_EQ(ReadFile(plugin.parent_path() / LUMOR_SETTINGS_FILE_NAME), settingsBefore);
}

// The mean colour of the field's middle rows, where the pattern's colours show.
std::array<double, 3> FieldColour(const XImageRgba& shot)
{
    std::array<double, 3> sum{};
    size_t count = 0;
    for (int y = shot.height * 40 / 100; y < shot.height * 60 / 100; y += 2) {
        for (int x = 0; x < shot.width; x += 2) {
            const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
            if (std::max({p[0], p[1], p[2]}) <= 16)
                continue;  // the background
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += p[c];
            ++count;
        }
    }
    for (double& c : sum)
        c /= std::max<size_t>(count, 1);
    return sum;
}

// The processes whose parent is `pid`.
std::vector<int> Children(int pid)
{
    std::vector<int> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
            children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

// Play workers draw from the visible plug-in's clock, its start's and its frames': when
// they fail, it draws on with the camera where theirs stood and the colours they drew in.
// A start of the plug-in slower than theirs would otherwise move its camera less, and its
// colours come from another seed.
TEST_F(X11Shapes, WhenThePlayWorkersFailThePictureGoesOnFromWhereTheyLeftIt)
{
    XWindowId window = 0;
    X11Player player = PlayNoise("noise.wav", 3, {{"LUMOR_PLAY_WORKERS", "2"}}, window);
    ASSERT_NE(window, 0u);
    const Outline theirs = MovedThenStillOutline(window);
    const XImageRgba theirShot = session_->Screenshot(window);
    session_->Save(theirShot, "workers");
    const std::vector<int> workers = Children(player.Pid());
    ASSERT_EQ(workers.size(), 2u) << "not two play workers";
    for (int worker : workers)
        kill(worker, SIGKILL);
    ASSERT_TRUE(session_->WaitUntil([&] { return Children(player.Pid()).empty(); }));
    const Outline own = StillOutline(window);
    const XImageRgba ownShot = session_->Screenshot(window);
    session_->Save(ownShot, "own");
    EXPECT_LT(Apart(own, theirs), 0.01) << "the camera jumped";
    const std::array<double, 3> a = FieldColour(theirShot);
    const std::array<double, 3> b = FieldColour(ownShot);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 6.0) << "the colours changed, channel " << c;
    const LumorResult result = Quit(player, window);
    EXPECT_NE(result.err.find("the play workers stopped"), std::string::npos) << result.err;
}

// Follow music, dragged to none in the open dialog, sets the camera going in the silence at
// once, with the workers drawing as without them.
TEST_F(X11Shapes, TheDialogsFollowMusicMovesTheCameraOfTheWorkersAsItIsDragged)
{
    XWindowId window = 0;
    X11Player player = PlayNoise("silence.wav", 0, {{"LUMOR_PLAY_WORKERS", "2"}}, window);
    ASSERT_NE(window, 0u);
    // The dialog goes beside the picture, where it hides none of the field.
    session_->MoveResize(window, 0, 0, 800, 600);
    const Outline still = StillOutline(window);
    ASSERT_TRUE(session_->Focus(window));
    session_->Key("F1");
    const XWindowId dialog = session_->WaitForWindow(player.Pid(), "Settings");
    ASSERT_NE(dialog, 0u) << "F1 opened no dialog";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(session_->Geometry(dialog, x, y, w, h));
    session_->MoveResize(dialog, session_->Width() - w - 10, 100, w, h);
    ASSERT_TRUE(session_->WaitUntil([&] {
        return session_->Geometry(dialog, x, y, w, h) && x > 800;
    })) << "the dialog did not move aside";
    // Once the window shows none of the dialog the camera stands where it stood.
    EXPECT_TRUE(session_->WaitUntil([&] { return Apart(FieldOutline(window), still) < 0.01; }))
        << "the camera moved by itself";
    ASSERT_TRUE(session_->Focus(dialog));
    // From OK past the three sliders, the shapes, full screen and Speed.
    for (int i = 0; i < 7; ++i)
        session_->Key("Tab");
    session_->Key("Home");
    EXPECT_TRUE(
        session_->WaitUntil([&] { return Apart(FieldOutline(window), still) > 0.05; }, 10000))
        << "the camera stood still while the dialog was open";
    session_->Save(session_->Screenshot(), "moving");
    session_->Key("Escape");
    EXPECT_TRUE(session_->WaitUntil([&] { return session_->Windows(player.Pid()).size() == 1; }))
        << "Escape left the dialog open";
    Quit(player, window);
}

}  // namespace
