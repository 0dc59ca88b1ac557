// The host side of the plug-in interface, in process with the real plug-in: requests,
// keys, the quit message of a closing run, and the frame window.
#include "LumorProcess.h"

#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"

#include <lumor/GfxHooks.h>
#include <lumor/HostRequests.h>
#include <lumor/SettingsFile.h>
#include <lumor/WinHooks.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test gets its own plug-in copy and host, loaded but not yet initialized, so a test calls
// Init itself and ends with Quit. `host_` is declared after `plugin_` and is therefore destroyed
// first, while the object it was loaded from still exists.
class E2ePluginHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        lw::SetHeadless(true);
        // With a manual clock, time advances by the steps of RenderFrames and not by how fast the
        // machine is.
        lw::UseManualClock(1000000);
        lg::SetSwapInterval(0);
        std::string error;
        ASSERT_TRUE(plugin_.Create((LumorProcess::BinDir() / "Lumor.so").string(), error)) << error;
        // The settings are written before the plug-in is loaded and started, and the first test
        // expects its frame window at this size.
        ASSERT_TRUE(plugin_.Set(LUMOR_KEY_SCREEN_X, 320, error) &&
                    plugin_.Set(LUMOR_KEY_SCREEN_Y, 240, error) &&
                    plugin_.Set(LUMOR_KEY_FULL_SCREEN, 0, error));
        ASSERT_TRUE(host_.Load(plugin_.PluginPath(), error)) << error;
        host_.SetListener({[this](int key) { keys_.push_back(key); }, {}, {}});
    }
    // The clock is set through a free function and not held by the fixture, so it would otherwise
    // stay manual for later tests in the process.
    void TearDown() override { lw::UseRealClock(); }

    void RenderFrames(int count)
    {
        uint8_t spectrum[kSpectrumBands] = {};
        for (int i = 0; i < count; ++i) {
            // Bands stay lit within a call, one more each frame: the second frame has bands 0 and
            // 1 at 200. The modulo keeps long runs inside the array.
            spectrum[i % kSpectrumBands] = 200;
            lw::AdvanceClock(16);
            host_.Render(spectrum);
        }
    }

    lumor::PrivatePlugin plugin_;
    lumor::PluginHost host_;
    std::vector<int> keys_;
};

TEST_F(E2ePluginHost, AnswersTheRequestsAndMakesTheFrameAtTheAskedSize)
{
    // The host window answers requests before Init, as the plug-in may ask while it starts.
    HWND hostWindow = host_.HostWindow();
    EXPECT_EQ(SendMessageA(hostWindow, WM_USER, 0, kRequestVideoPlaying),
              0);  // no video: full screen allowed
    EXPECT_NE(SendMessageA(hostWindow, WM_USER, 0, kRequestFrameFunction), 0);
    ASSERT_TRUE(host_.Init());
    ASSERT_NE(host_.FrameWindow(), nullptr);
    EXPECT_NE(host_.OutputWindow(), nullptr);  // kRequestOutputWindow
    RECT client{};
    GetClientRect(host_.FrameWindow(), &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    char title[64] = {};
    GetWindowTextA(host_.FrameWindow(), title, sizeof title);
    EXPECT_STREQ(title, "Lumor");
    RenderFrames(2);
    EXPECT_TRUE(host_.PumpMessages());
    host_.Quit();
    EXPECT_EQ(host_.FrameWindow(), nullptr);
}

TEST_F(E2ePluginHost, ForwardedKeysReachTheListenerAndEscapeEndsTheRun)
{
    ASSERT_TRUE(host_.Init());
    HWND output = host_.OutputWindow();
    ASSERT_NE(output, nullptr);
    // The output window forwards keys to the host window, as the plug-in defines.
    SendMessageA(output, WM_KEYDOWN, 'B', 0);
    // Bit 30 of a WM_KEYDOWN's lParam says the key was already down, which marks a repeat from a
    // held key.
    SendMessageA(output, WM_KEYDOWN, VK_RIGHT, 1 << 30);  // held arrows repeat
    SendMessageA(output, WM_KEYDOWN, 'X', 1 << 30);       // other held keys do not
    SendMessageA(output, WM_KEYDOWN, VK_F1, 0);
    EXPECT_TRUE(host_.PumpMessages());
    EXPECT_EQ(keys_, (std::vector<int>{'B', VK_RIGHT, VK_F1}));  // F1 too: any key hides the help
    // F1 also asks for the settings dialog. Taking the request clears it, so one key press opens
    // the dialog once.
    EXPECT_TRUE(host_.TakeConfigRequest());
    EXPECT_FALSE(host_.TakeConfigRequest());

    SendMessageA(output, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(host_.PumpMessages());
    host_.Quit();
}

// Both runs share one host and one thread's message queue. A quit message left over from the first
// run would make PumpMessages return false in the second.
TEST_F(E2ePluginHost, TheQuitMessageOfOneRunDoesNotEndTheNext)
{
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(host_.Init()) << run;
        RenderFrames(2);
        EXPECT_TRUE(host_.PumpMessages()) << "run " << run << " ended early";
        host_.Quit();
    }
}

TEST_F(E2ePluginHost, ClosingTheFrameWindowEndsTheRun)
{
    ASSERT_TRUE(host_.Init());
    RenderFrames(1);
    // Posted, not sent: the close waits in the queue until PumpMessages handles it, and that same
    // call must already report the end of the run.
    PostMessageA(host_.FrameWindow(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(host_.PumpMessages());
    host_.Quit();
    EXPECT_EQ(host_.FrameWindow(), nullptr);
}

}  // namespace

namespace {

TEST_F(E2ePluginHost, TheSettingsDialogKeepsTheVisualizationRendering)
{
    ASSERT_TRUE(host_.Init());
    auto step = [](lw::DialogAction::Kind kind, int key = 0) {
        lw::DialogAction action;
        action.kind = kind;
        action.key = key;
        return action;
    };
    // The script has to be set before Config, which reports its result once the dialog is closed.
    // The two Tab steps keep the dialog busy before the close.
    lw::SetDialogScript({step(lw::DialogAction::Key, VK_TAB), step(lw::DialogAction::Key, VK_TAB),
                         step(lw::DialogAction::Close)});
    int idleFrames = 0;
    // The callback renders real frames from inside the dialog's loop, so a count above zero shows
    // that the picture went on while the dialog was open.
    int result = host_.Config([&] {
        ++idleFrames;
        RenderFrames(1);
    });
    EXPECT_EQ(result, 1);  // closed
    EXPECT_GT(idleFrames, 0);
    EXPECT_TRUE(host_.PumpMessages());
    host_.Quit();
}

}  // namespace
