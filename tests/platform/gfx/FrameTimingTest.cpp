/*
 * Draws a short chain of render targets with pass timing on, then checks that the recorded parts
 * tell which target each pass read from. The chain is textures[0], textures[1], back buffer, each
 * drawn from the one before. The times themselves are not checked, only the links.
 */
#include "GfxTestSupport.h"

#include <lumor/PlatformSwitches.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class FrameTimingTest : public gfxtest::DeviceTest {};

// Three passes as the plug-in draws them: a target drawn from nothing, one drawn from it,
// and the back buffer drawn from the second.
TEST_F(FrameTimingTest, EachTargetPartNamesTheTargetOfItsFrameThatItRead)
{
    IDirect3DTexture9* textures[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device_->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &textures[i], nullptr),
                  D3D_OK);
        ASSERT_EQ(textures[i]->GetSurfaceLevel(0, &surfaces[i]), D3D_OK);
    }
    // Starts from the current switches, so only timing and window presentation differ from the
    // other tests.
    lg::PlatformSwitches timed = lg::PlatformSwitches::Current();
    timed.frameTiming = lg::FrameTiming::Passes;
    timed.presentToWindow = false;
    std::vector<lg::FramePartTime> parts;
    {
        const lg::SwitchScope scope(timed);
        // The first part since timing began is not recorded: the second frame is whole.
        for (int frame = 0; frame < 2; ++frame) {
            device_->SetRenderTarget(0, surfaces[0]);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
            device_->SetRenderTarget(0, surfaces[1]);
            DrawTextureFullScreen(textures[0]);
            device_->SetRenderTarget(0, backBuffer_);
            DrawTextureFullScreen(textures[1]);
            ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
        // Taken while the timing switches still apply.
        lg::TakeFramePartTimes(parts);
    }
    std::vector<lg::FramePartTime> targets;
    for (const lg::FramePartTime& part : parts) {
        if (part.part == lg::FramePart::Target)
            targets.push_back(part);
    }
    ASSERT_GE(targets.size(), 3u);
    // The last three target parts are the second frame's passes, in drawing order. Whatever the
    // first frame recorded lies before them.
    const lg::FramePartTime* last = targets.data() + targets.size() - 3;
    // The first pass only clears, so it read no target.
    EXPECT_EQ(last[0].read, nullptr);
    EXPECT_EQ(last[1].read, last[0].target);
    EXPECT_EQ(last[2].read, last[1].target);
    EXPECT_NE(last[2].target, last[1].target);
    for (int i = 0; i < 2; ++i) {
        // GetSurfaceLevel added a reference of its own, so surface and texture are each released.
        surfaces[i]->Release();
        textures[i]->Release();
    }
}

}  // namespace
