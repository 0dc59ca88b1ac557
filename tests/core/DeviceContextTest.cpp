/*
 * Checks how DeviceContext creates, configures and releases a device, with hooks standing in for
 * weaker hardware and for a failing driver. Each test gets a small hidden window from the fixture
 * and reads the outcome through the context's getters, the device's render states and the host's
 * log of message boxes. The hooks and the plug-in settings outlive a test, so whatever a test
 * changes there has to be put back.
 */
#include "support/ScriptedHost.h"

#include "core/DeviceContext.h"
#include "plugin/PluginSettings.h"

#include <lumor/GfxHooks.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using lumortest::ScriptedHost;

class DeviceContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = CreateWindowExA(0, ScriptedHost::kFrameClass, "device", 0, 0, 0, 64, 48, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // An ASSERT that fails leaves its test at once, so the hooks are reset here, where they
        // are restored on that path too.
        lg::SetCapsProfile(lg::CapsProfile::Real);
        lg::SetCreateDeviceFailure(0);
        DestroyWindow(window);
    }
    // Counts only boxes that match in text, caption, icon and missing owner, so a warning shown in
    // any other style counts as absent.
    int CountBoxes(const char* text) const
    {
        auto boxes = host.MessageBoxes();
        return static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [&](const auto& b) {
            return b.text == text && b.caption == "Error" && b.type == MB_ICONERROR &&
                   b.owner == nullptr;
        }));
    }

    ScriptedHost host;
    HWND window = nullptr;
};

TEST_F(DeviceContextTest, InstancingDecisionFollowsTheShaderModel)
{
    // Instancing needs either the real profile or the 2.0 profile with the extra capability. Only
    // the latter also needs the point size switch, and only the 1.1/1.4 profile draws a pixel
    // shader warning, yet creation succeeds in all four.
    const struct {
        lg::CapsProfile profile;
        bool instancing;
        bool pointSizeSwitch;
        int pixelWarnings;
    } cases[] = {
        {lg::CapsProfile::Real, true, false, 0},
        {lg::CapsProfile::Vs20WithInst, true, true, 0},
        {lg::CapsProfile::Vs20NoInst, false, false, 0},
        {lg::CapsProfile::Vs11Ps14, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << static_cast<int>(c.profile));
        // The log gathers boxes across cases; without clearing it, an earlier warning would be
        // counted again.
        lw::ClearMessageBoxLog();
        lg::SetCapsProfile(c.profile);
        DeviceContext context;
        ASSERT_EQ(context.Create(window, 64, 48, false), 0);
        ASSERT_NE(context.GetDevice(), nullptr);
        ASSERT_NE(context.GetBackBuffer(), nullptr);
        EXPECT_EQ(context.IsInstancingSupported(), c.instancing);
        DWORD pointSize = 0;
        context.GetDevice()->GetRenderState(D3DRS_POINTSIZE, &pointSize);
        // The comparison yields a bool, so the profiles without the switch may hold any other
        // point size.
        EXPECT_EQ(pointSize == 0x54534E49u, c.pointSizeSwitch);
        EXPECT_EQ(CountBoxes("Minimum pixel shader: 2.0"), c.pixelWarnings);
        EXPECT_EQ(CountBoxes("Minimum vertex shader: 1.0"), 0);
        context.Release();
    }
}

TEST_F(DeviceContextTest, FixedStatesAndPresentation)
{
    DeviceContext context;
    ASSERT_EQ(context.Create(window, 64, 48, false), 0);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_STENCILENABLE, 0},     {D3DRS_ZENABLE, D3DZB_TRUE},     {D3DRS_LIGHTING, 0},
        {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, 0},
    };
    for (const auto& s : states) {
        // None of the expected states has this value, so a read that leaves it untouched fails the
        // comparison.
        DWORD value = 0xDEAD;
        context.GetDevice()->GetRenderState(s.state, &value);
        EXPECT_EQ(value, s.value) << "state " << s.state;
    }
    const D3DPRESENT_PARAMETERS& p = context.GetPresentParams();
    EXPECT_EQ(p.BackBufferWidth, 64u);
    EXPECT_EQ(p.BackBufferHeight, 48u);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, window);
    EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_DEVICECLIP);
    D3DSURFACE_DESC desc{};
    context.GetBackBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 48u);
}

// A probe stays windowed even when the settings ask for full screen; only the pair (1, false)
// gives an exclusive device.
TEST_F(DeviceContextTest, WindowedUnlessFullScreenAndNotAProbe)
{
    const struct {
        uint8_t fullScreen;
        bool probe;
        BOOL windowed;
    } cases[] = {{0, false, TRUE}, {0, true, TRUE}, {1, true, TRUE}, {1, false, FALSE}};
    for (const auto& c : cases) {
        Settings().FullScreen = c.fullScreen;
        DeviceContext context;
        // The result is left unchecked because only the presentation parameters matter here.
        context.Create(window, 64, 48, c.probe);
        EXPECT_EQ(context.GetPresentParams().Windowed, c.windowed)
            << "full screen " << int(c.fullScreen) << " probe " << c.probe;
    }
    Settings().FullScreen = 0;
}

TEST_F(DeviceContextTest, FailedCreationAndRepeatedRelease)
{
    lg::SetCreateDeviceFailure(D3DERR_NOTAVAILABLE);
    DeviceContext failed;
    EXPECT_EQ(failed.Create(window, 64, 48, false), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(failed.GetDevice(), nullptr);
    EXPECT_EQ(failed.GetBackBuffer(), nullptr);
    EXPECT_FALSE(failed.IsInstancingSupported());
    // Release has to cope with a context that never got a device, and with being called twice.
    failed.Release();
    failed.Release();
    EXPECT_TRUE(host.MessageBoxes().empty());  // the caller reports it

    lg::SetCreateDeviceFailure(0);
    DeviceContext context;
    ASSERT_EQ(context.Create(window, 64, 48, false), 0);
    context.Release();
    EXPECT_EQ(context.GetDevice(), nullptr);
    EXPECT_EQ(context.GetBackBuffer(), nullptr);
    context.Release();
}

}  // namespace
