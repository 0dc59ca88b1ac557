/*
 * Checks that a SwitchScope applies a whole set of platform switches while it lives and puts the
 * earlier set back when it ends, also when scopes nest. The tests copy
 * PlatformSwitches::Current(), change some fields and hand the copy to a scope, which ends at its
 * closing brace, inner before outer. Two things must outlive an inner scope: the time a
 * hand-driven clock has reached, and the frames in readback when the scope leaves the readback
 * depth as it was.
 */
#include "GfxTestSupport.h"

#include <lumor/PlatformSwitches.h>
#include <lumor/WinHooks.h>

#include <gtest/gtest.h>

namespace {

// The switches a test can compare; the overlay only by whether there is one.
void ExpectSame(const lg::PlatformSwitches& a, const lg::PlatformSwitches& b)
{
    // Field by field, so a new switch is compared only once it gets a line here. Two overlays
    // cannot be compared as callables, so a different overlay of the same presence passes.
    EXPECT_EQ(a.headless, b.headless);
    EXPECT_EQ(a.manualClock, b.manualClock);
    EXPECT_EQ(a.capsProfile, b.capsProfile);
    EXPECT_EQ(a.swapInterval, b.swapInterval);
    EXPECT_EQ(a.presentToWindow, b.presentToWindow);
    EXPECT_EQ(a.presentCapture, b.presentCapture);
    EXPECT_EQ(a.readbackDepth, b.readbackDepth);
    EXPECT_EQ(a.frameTiming, b.frameTiming);
    EXPECT_EQ(a.discard, b.discard);
    EXPECT_EQ(a.discardOffscreen, b.discardOffscreen);
    EXPECT_EQ(a.splitContexts, b.splitContexts);
    EXPECT_EQ(static_cast<bool>(a.overlay), static_cast<bool>(b.overlay));
}

TEST(SwitchScope, NestedScopesSetTheirSwitchesAndPutBackWhatTheyFound)
{
    const lg::PlatformSwitches found = lg::PlatformSwitches::Current();
    lg::PlatformSwitches outer = found;
    outer.manualClock = 5000;
    outer.capsProfile = lg::CapsProfile::Vs20NoInst;
    outer.swapInterval = 0;
    outer.presentToWindow = false;
    outer.presentCapture = true;
    outer.readbackDepth = 2;
    outer.frameTiming = lg::FrameTiming::Passes;
    outer.discard = true;
    outer.discardOffscreen = true;
    outer.splitContexts = 3;
    outer.overlay = [](UINT, UINT) {};
    {
        const lg::SwitchScope outerScope(outer);
        ExpectSame(lg::PlatformSwitches::Current(), outer);
        lw::SetClock(7000);  // a run moves the clock on
        {
            lg::PlatformSwitches inner = lg::PlatformSwitches::Current();
            inner.manualClock.reset();
            inner.frameTiming = lg::FrameTiming::Frames;
            inner.overlay = {};
            const lg::SwitchScope innerScope(inner);
            ExpectSame(lg::PlatformSwitches::Current(), inner);
        }
        // The inner scope dropped the hand-driven clock, so its end must bring it back, at the
        // 7000 it had reached and not at the 5000 the outer scope set.
        lg::PlatformSwitches back = outer;
        back.manualClock = 7000;
        ExpectSame(lg::PlatformSwitches::Current(), back);
    }
    // The clock's 7000 does not outlast the outer scope: all compared switches are again those
    // read before it.
    ExpectSame(lg::PlatformSwitches::Current(), found);
}

// A plug-in started again after an inner scope must not see its clock go back.
TEST(SwitchScope, AHandDrivenClockThatRunsOnKeepsItsTimeWhenAScopeEnds)
{
    lg::PlatformSwitches run = lg::PlatformSwitches::Current();
    run.manualClock = 5000;
    const lg::SwitchScope runScope(run);
    {
        lg::PlatformSwitches frames = lg::PlatformSwitches::Current();
        frames.readbackDepth = 2;
        // This copy still holds a clock of 5000, so putting it back literally at the end would
        // undo the step to 9000.
        const lg::SwitchScope framesScope(frames);
        lw::SetClock(9000);
    }
    EXPECT_EQ(timeGetTime(), 9000u);
}

// Readback of frames, the window left alone as offline.
class SwitchScopeDeviceTest : public gfxtest::DeviceTest {
protected:
    void PresentFrame()
    {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
};

TEST_F(SwitchScopeDeviceTest, AScopeThatLeavesReadbackAsItIsKeepsTheFramesBeingRead)
{
    lg::PlatformSwitches reading = lg::PlatformSwitches::Current();
    reading.presentToWindow = false;
    reading.readbackDepth = 2;
    const lg::SwitchScope readingScope(reading);
    PresentFrame();
    {
        lg::PlatformSwitches timed = lg::PlatformSwitches::Current();
        timed.frameTiming = lg::FrameTiming::Frames;
        const lg::SwitchScope timedScope(timed);
        PresentFrame();
    }
    lg::FlushReadback();
    std::vector<uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;
    // No frame here has index 99, so a 0 afterwards was written by the call.
    uint64_t index = 99;
    ASSERT_TRUE(lg::TakeReadbackFrame(rgba, width, height, index))
        << "setting the readback again would have dropped the frames";
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(lg::TakeReadbackFrame(rgba, width, height, index));
    EXPECT_EQ(index, 1u);
}

}  // namespace
