/*
 * Checks the arithmetic of the camera's path, the frame clock, and a visualization's life from
 * start through frames to release. The first tests call the phase functions or a bare Visualizer
 * directly, while the fixture starts a whole one through ScriptedHost and drives it frame by
 * frame. A manual clock supplies the time, so expected deltas and camera positions can be worked
 * out by hand. Settings, camera phase, clock and graphics hooks live outside the Visualizer, so a
 * test that replaces the clock or sets a hook puts it back before it ends.
 */
#include "support/ScriptedHost.h"

#include "core/DeviceContext.h"
#include "core/Visualizer.h"
#include "field/ObjectField.h"
#include "field/SpectrumHistory.h"
#include "plugin/OutputWindow.h"
#include "plugin/PluginSettings.h"
#include "render/Camera.h"
#include "render/EffectCache.h"
#include "render/ShadowLight.h"

#include <lumor/GfxHooks.h>
#include <lumor/WinHooks.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lumortest::ScriptedHost;

TEST(CameraPath, StepAtTheEndsOfMusicFollowing)
{
    // follow 0: dt x speed x 0.2 whatever the music; speed = exp(exp(0.0125 x CamSpeed)).
    const struct {
        int32_t camSpeed;
        float speed;
    } speeds[] = {{0, 2.7182817f}, {50, 6.476926f}, {100, 32.797195f}};
    // With follow 0 the loud and the silent volume must give the same step: at CamSpeed 50,
    // exp(exp(0.625)) = 6.4769, so one second moves the phase by 1.2954 and half a second by
    // 0.6477.
    for (const auto& s : speeds) {
        for (float volume : {0.0f, 12000.0f}) {
            EXPECT_NEAR(CameraPhaseStep(volume, 1.0f, s.camSpeed, 0), s.speed * 0.2f, 1e-5f)
                << "speed " << s.camSpeed << " volume " << volume;
            EXPECT_NEAR(CameraPhaseStep(volume, 0.5f, s.camSpeed, 0), s.speed * 0.1f, 1e-5f);
        }
    }
    // follow 100: in proportion to the volume; silence leaves the camera practically still.
    EXPECT_LT(std::abs(CameraPhaseStep(0.0f, 1.0f, 50, 100)), 1e-6f);
    // The volume share is 10000 x 0.02 x 0.0014285714 = 0.2857, which the speed factor and 0.2
    // turn into a step of about 0.370.
    EXPECT_NEAR(CameraPhaseStep(10000.0f, 0.02f, 50, 100),
                10000.0f * 0.02f * 0.0014285714f * 6.476926f * 0.2f, 1e-4f);
    // In between the two shares add up.
    float half = CameraPhaseStep(7000.0f, 0.1f, 50, 50);
    // 7000 x 0.1 x 0.0014285714 is 1, so the music's half gives 0.5 and the steady half 0.05;
    // their sum 0.55 becomes a step of about 0.712.
    EXPECT_NEAR(half, (7000.0f * 0.1f * 0.0014285714f * 0.5f + 0.5f * 0.1f) * 6.476926f * 0.2f,
                1e-5f);
}

// The phase restarts at 3141.5927734375, the float nearest to 1000 pi, and reaching that value
// already counts as past the end. A sum that is infinite or NaN also gives 0, so a bad step cannot
// stay in the phase.
TEST(CameraPath, PhaseWrapsToExactlyZero)
{
    const struct {
        float phase;
        float step;
        float expected;
    } cases[] = {
        {0.0f, 1.0f, 1.0f},      {3141.0f, 0.5f, 3141.5f},
        {3141.0f, 0.6f, 0.0f},   {3141.5f, 0.0927734375f, 0.0f},  // lands on 3141.5927734375 itself
        {3141.5f, 5.0f, 0.0f},                                    // not the excess
        {0.0f, INFINITY, 0.0f},  {NAN, 1.0f, 0.0f},
        {-INFINITY, 1.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdvanceCameraPhase(c.phase, c.step), c.expected) << c.phase << " + " << c.step;
}

TEST(VisualizerClock, DeltaAcrossTheClockWrap)
{
    // The clock starts 16 ms before its 32-bit wrap, so the one-millisecond step below is measured
    // between two values close to the top of the range.
    lw::UseManualClock(0xFFFFFFF0u);
    Visualizer visualizer;
    visualizer.Update();  // the first delta of a Visualizer that was never started
    lw::AdvanceClock(1);
    visualizer.Update();
    EXPECT_FLOAT_EQ(visualizer.GetFrameDelta(), 0.001f);
    lw::SetClock(0xFFFFFFFFu);
    visualizer.Update();
    // The delta has to come from unsigned subtraction: 4 - 0xFFFFFFFF is 5 modulo 2^32, hence
    // 0.005 seconds and not a huge or negative time.
    lw::AdvanceClock(5);  // wraps to 4
    visualizer.Update();
    EXPECT_FLOAT_EQ(visualizer.GetFrameDelta(), 0.005f);
    lw::UseRealClock();
}

TEST(VisualizerStart, WithoutAWindowNothingHappens)
{
    ScriptedHost host;
    Visualizer visualizer;
    EXPECT_FALSE(visualizer.Start(nullptr, 800, 600));
    // The history exists before Start has sized it, so it reports zero bands here instead of being
    // null.
    EXPECT_EQ(visualizer.GetSpectrumHistory()->GetBandCount(), 0);
    EXPECT_EQ(visualizer.GetDeviceContext(), nullptr);
    EXPECT_TRUE(host.MessageBoxes().empty());
    visualizer.Release();
    visualizer.Release();
}

TEST(VisualizerStart, HandEditedCountsAreBoundedButKept)
{
    // The first four fields go in and the last four are expected back. Sizes of zero or less fall
    // back to the default, while one that is too large is cut to the maximum; counts are clamped
    // at both ends.
    const struct {
        int32_t timeRes, spectRes, screenX, screenY;
        int32_t bands, rows, width, height;
    } cases[] = {
        {0, 1, 0, -4, 1, kMinUsableRows, kDefaultScreenX, kDefaultScreenY},
        {500, 0, 640, 480, kMaxUsableBands, kMinUsableRows, 640, 480},
        {-7, 5000, 99999, 480, 1, kMaxUsableRows, kMaxOutputSize, 480},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        HWND window = CreateWindowExA(0, ScriptedHost::kFrameClass, "", 0, 0, 0, 64, 48, nullptr,
                                      nullptr, nullptr, nullptr);
        lg::SetCreateDeviceFailure(E_FAIL);  // stops Start right after the history is sized
        Settings().TimeRes = c.timeRes;
        Settings().SpectRes = c.spectRes;
        Visualizer visualizer;
        EXPECT_FALSE(visualizer.Start(window, c.screenX, c.screenY));
        EXPECT_EQ(visualizer.GetSpectrumHistory()->GetBandCount(), c.bands);
        EXPECT_EQ(visualizer.GetSpectrumHistory()->GetRowCount(), c.rows);
        EXPECT_EQ(visualizer.GetWidth(), c.width);
        EXPECT_EQ(visualizer.GetHeight(), c.height);
        EXPECT_EQ(Settings().TimeRes, c.timeRes);  // what the dialog shows and saves
        EXPECT_EQ(Settings().SpectRes, c.spectRes);
        visualizer.Release();
        EXPECT_EQ(visualizer.GetDeviceContext(), nullptr);
        // The failure hook outlives this Visualizer, so it must be cleared or later device
        // creation would fail too.
        lg::SetCreateDeviceFailure(0);
        DestroyWindow(window);
    }
}

// A whole visualization on the real device, small so the software renderer is quick.
class RunningVisualizer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock must be manual before Init, because the first frame's delta is counted from
        // Start. The settings file must likewise be written before Init for its sizes to take
        // effect.
        lw::UseManualClock(1000);
        host.WriteSettingsFile("[Lumor]\nScreenX=160\nScreenY=120\nTimeRes=20\nSpectRes=20\n");
        ASSERT_EQ(host.Init(), 0);
        visualizer = TheVisualizer();
        ASSERT_NE(visualizer, nullptr) << "the visualization did not start";
    }
    // Runs before the host member is destroyed, and googletest calls it even when an assertion in
    // SetUp has failed.
    void TearDown() override { lw::UseRealClock(); }

    // Time advances before the render, so the frame itself sees `ms` as its delta. Every band gets
    // the same `level`.
    void Frame(uint32_t ms, uint8_t level)
    {
        lw::AdvanceClock(ms);
        host.Render(lumortest::FlatSpectrum(level));
    }

    ScriptedHost host;
    // Borrowed, and valid only until the host quits; a test that restarts must fetch it again.
    Visualizer* visualizer = nullptr;
};

TEST_F(RunningVisualizer, StartMakesEveryPart)
{
    EXPECT_NE(visualizer->GetDeviceContext(), nullptr);
    EXPECT_EQ(visualizer->GetDevice(), visualizer->GetDeviceContext()->GetDevice());
    EXPECT_NE(visualizer->GetEffectCache(), nullptr);
    EXPECT_NE(visualizer->GetShadowLight(), nullptr);
    EXPECT_NE(visualizer->GetObjectField(), nullptr);
    EXPECT_EQ(visualizer->GetWindow(), GetOutputWindow());
    EXPECT_EQ(visualizer->GetWidth(), 160);
    EXPECT_EQ(visualizer->GetHeight(), 120);
    EXPECT_EQ(visualizer->GetSpectrumHistory()->GetBandCount(), 20);
    EXPECT_EQ(visualizer->GetSpectrumHistory()->GetRowCount(), 20);
    Camera* camera = visualizer->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetEye(), D3DXVECTOR3(0, -1000, 400));
    EXPECT_EQ(camera->GetTarget(), D3DXVECTOR3(0, 0, -200));
    EXPECT_EQ(camera->GetAspect(), 160.0f / 120.0f);
    EXPECT_EQ(camera->GetNear(), 80.0f);
    EXPECT_EQ(camera->GetFar(), 3000.0f);
    EXPECT_EQ(visualizer->GetShadowLight()->GetColor(), D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(GetFocus(), GetOutputWindow());
    // The streamed text is evaluated only when the check fails, so the index never touches an
    // empty list.
    EXPECT_TRUE(host.MessageBoxes().empty()) << host.MessageBoxes()[0].text;
}

TEST_F(RunningVisualizer, FramesMoveTheCameraAlongItsPath)
{
    Settings().CamSpeed = 50;
    Settings().CamFollowMusic = 0;
    Frame(250, 0);
    EXPECT_FLOAT_EQ(visualizer->GetFrameDelta(), 0.25f);  // from the end of Start
    // Phase 0 on entry is assumed: the quarter second then gives p of about 0.324, which puts the
    // eye near (379, 1491, 422).
    float p = GetCameraPhase();
    EXPECT_NEAR(p, 0.25f * 6.476926f * 0.2f, 1e-5f);
    const Camera* camera = visualizer->GetCamera();
    EXPECT_NEAR(camera->GetEye().x, std::cos(p) * 400.0f, 1e-3f);
    EXPECT_NEAR(camera->GetEye().y, std::cos(p * 0.33333334f) * 1500.0f, 1e-3f);
    EXPECT_NEAR(camera->GetEye().z, std::sin(p) * 100.0f + 390.0f, 1e-3f);
    EXPECT_NEAR(camera->GetTarget().x, std::cos(p + 1.5707964f) * 400.0f, 1e-3f);
    EXPECT_NEAR(camera->GetTarget().z, std::sin(p) * 10.0f, 1e-3f);
    D3DXVECTOR3 up(std::sin(p * 0.23255813f) * 0.5f, std::cos(p * 0.14285715f) * 0.5f, 1.0f);
    // The camera stores its up vector normalised, so the expected one must be normalised before
    // comparing.
    D3DXVec3Normalize(&up, &up);
    EXPECT_NEAR(camera->GetUp().y, up.y, 1e-5f);
    EXPECT_NEAR(camera->GetUp().z, up.z, 1e-5f);

    // The history moved on once per frame and the loudness reached the camera's step.
    EXPECT_EQ(visualizer->GetSpectrumHistory()->GetWritePos(), 1);
    Settings().CamFollowMusic = 100;
    Frame(100, 255);
    // A flat level of 255 counts as volume 25500 in the very frame that delivers it, for a step of
    // about 4.72.
    EXPECT_NEAR(GetCameraPhase() - p, 25500.0f * 0.1f * 0.0014285714f * 6.476926f * 0.2f, 1e-3f);
    EXPECT_TRUE(lg::TakeGlErrors().empty());
}

TEST_F(RunningVisualizer, HandEditedCameraSettingsMoveItAsTheDialogsEndsDo)
{
    // Beyond the dialog's 0..100 the speed factor overflows from 359 up; the first
    // frame's 0 x infinity would make the phase NaN and blank the field for good.
    const struct {
        int32_t camSpeed, camFollowMusic;
        int32_t asSpeed, asFollow;
    } cases[] = {
        {359, 0, 100, 0},
        {100000, 40, 100, 40},
        {INT32_MAX, 250, 100, 100},
        {-5000, -3, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting each case from 1 keeps the result clear of the wrap and independent of the case
        // before. For the first row, 0.04 x 32.797 x 0.2 gives 1.262.
        SetCameraPhase(1.0f);
        Settings().CamSpeed = c.camSpeed;
        Settings().CamFollowMusic = c.camFollowMusic;
        // A frame of no time must leave the phase at 1, even where an unclamped speed factor would
        // be infinite.
        Frame(0, 100);
        Frame(40, 100);
        EXPECT_NEAR(GetCameraPhase(),
                    1.0f + CameraPhaseStep(visualizer->GetSpectrumHistory()->GetVolume(), 0.04f,
                                           c.asSpeed, c.asFollow),
                    1e-5f)
            << c.camSpeed << ", " << c.camFollowMusic;
        EXPECT_TRUE(std::isfinite(visualizer->GetCamera()->GetEye().x));
    }
    EXPECT_EQ(Settings().CamSpeed, -5000);  // the file's value is kept, as the dialog shows it
}

TEST_F(RunningVisualizer, PhaseWrapPutsTheCameraAtTheStartOfThePath)
{
    SetCameraPhase(3141.5f);
    Settings().CamFollowMusic = 0;
    // Even the lowest speed moves the phase by 0.54 in this second, more than the 0.093 left
    // before the wrap, so CamSpeed need not be set.
    Frame(1000, 0);
    EXPECT_EQ(GetCameraPhase(), 0.0f);
    EXPECT_NEAR(visualizer->GetCamera()->GetEye().x, 400.0f, 1e-3f);
    EXPECT_NEAR(visualizer->GetCamera()->GetEye().y, 1500.0f, 1e-3f);
    EXPECT_NEAR(visualizer->GetCamera()->GetEye().z, 390.0f, 1e-3f);
}

TEST_F(RunningVisualizer, ARestartContinuesThePath)
{
    Frame(500, 40);
    Frame(500, 40);
    float phase = GetCameraPhase();
    // Guards the comparisons below, which a phase still at 0 would pass without proving that it
    // survived.
    ASSERT_GT(phase, 0.0f);
    host.Quit();
    EXPECT_EQ(TheVisualizer(), nullptr);
    EXPECT_EQ(GetCameraPhase(), phase);
    ASSERT_EQ(host.Init(), 0);
    ASSERT_NE(TheVisualizer(), nullptr);
    EXPECT_EQ(GetCameraPhase(), phase);
    visualizer = TheVisualizer();
    Frame(0, 0);
    // The new camera must take its place from the kept phase at once, not stay at the position
    // Start gives it.
    EXPECT_EQ(GetCameraPhase(), phase);  // no time passed
    EXPECT_NEAR(visualizer->GetCamera()->GetEye().x, std::cos(phase) * 400.0f, 1e-3f);
}

TEST_F(RunningVisualizer, RenderPresentsAFrame)
{
    // Capture must be on before the frame is presented. Only the frame's size is compared, not its
    // pixels.
    lg::SetPresentCapture(true);
    Frame(16, 128);
    std::vector<uint8_t> rgba;
    UINT width = 0, height = 0;
    EXPECT_TRUE(lg::TakePresentedFrame(rgba, width, height));
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    lg::SetPresentCapture(false);
    EXPECT_TRUE(lg::TakeGlErrors().empty());
}

TEST_F(RunningVisualizer, ReleaseEmptiesEveryPartAndIsRepeatable)
{
    visualizer->Release();
    EXPECT_EQ(visualizer->GetObjectField(), nullptr);
    EXPECT_EQ(visualizer->GetShadowLight(), nullptr);
    EXPECT_EQ(visualizer->GetCamera(), nullptr);
    EXPECT_EQ(visualizer->GetEffectCache(), nullptr);
    EXPECT_EQ(visualizer->GetDeviceContext(), nullptr);
    // Release drops the history as well, unlike a failed Start, which leaves it in place.
    EXPECT_EQ(visualizer->GetSpectrumHistory(), nullptr);
    EXPECT_EQ(visualizer->GetDevice(), nullptr);
    visualizer->Release();
    EXPECT_EQ(host.Render(), 0);  // a released Visualizer draws nothing
}

}  // namespace
