#include "support/ScriptedHost.h"

#include "plugin/OutputWindow.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/GfxHooks.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using lumortest::PostedMessage;
using lumortest::ScriptedHost;

// An output window in its frame; the drawing device is refused so that no Visualizer
// gets in the way of the window's own behaviour.
class OutputWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lg::SetCreateDeviceFailure(E_FAIL);
        ASSERT_EQ(host.Init(), 0);
        window = GetOutputWindow();
        ASSERT_NE(window, nullptr);
        // Init sends requests of its own, such as 501 and 611. Without emptying the records, the
        // exact counts in the tests would include them.
        host.TakePosted();
        host.ClearRequests();
    }
    void TearDown() override { lg::SetCreateDeviceFailure(0); }

    ScriptedHost host;
    HWND window = nullptr;
};

bool HasQuit(const std::vector<PostedMessage>& posted)
{
    return std::any_of(posted.begin(), posted.end(),
                       [](const PostedMessage& m) { return m.message == WM_QUIT; });
}

// Drops WM_QUIT and keeps the rest in order, so a key that both quits and is passed on, such as
// Escape going down, still leaves one message here.
std::vector<PostedMessage> Forwarded(const std::vector<PostedMessage>& posted)
{
    std::vector<PostedMessage> forwarded;
    for (const PostedMessage& m : posted) {
        if (m.message != WM_QUIT)
            forwarded.push_back(m);
    }
    return forwarded;
}

TEST_F(OutputWindowTest, KeyRules)
{
    struct Case {
        UINT message;
        WPARAM key;
        uint8_t fullScreen;
        bool quits;
        bool forwarded;
    };
    // Quitting and forwarding are independent. Escape going down quits in both modes, Tab and Alt
    // only in full screen; Control is tried only there. Releasing a key does not quit, and WM_CHAR
    // does nothing even with 27, the Escape character.
    const Case cases[] = {
        {WM_KEYDOWN, VK_ESCAPE, 0, true, true},   {WM_KEYDOWN, VK_ESCAPE, 1, true, true},
        {WM_KEYDOWN, VK_TAB, 0, false, true},     {WM_KEYDOWN, VK_TAB, 1, true, true},
        {WM_KEYDOWN, VK_CONTROL, 1, true, true},  {WM_KEYDOWN, VK_RCONTROL, 1, true, true},
        {WM_SYSKEYDOWN, VK_MENU, 0, false, true}, {WM_SYSKEYDOWN, VK_MENU, 1, true, true},
        {WM_SYSKEYDOWN, VK_LMENU, 1, true, true}, {WM_KEYDOWN, 'Z', 1, false, true},
        {WM_KEYDOWN, VK_SPACE, 0, false, true},   {WM_KEYUP, VK_ESCAPE, 0, false, true},
        {WM_KEYUP, VK_TAB, 1, false, true},       {WM_SYSKEYUP, VK_MENU, 1, false, false},
        {WM_CHAR, 'z', 0, false, false},          {WM_CHAR, 27, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.message << " key " << c.key
                                        << " full screen " << int(c.fullScreen));
        // Written straight into the shared settings after the window was made, so the window has
        // to look at the value when the key arrives.
        Settings().FullScreen = c.fullScreen;
        // Repeat count 1 and scan code 1; being non-zero, it shows that lParam is passed on
        // unchanged.
        const LPARAM lParam = 0x00010001;
        SendMessageA(window, c.message, c.key, lParam);
        std::vector<PostedMessage> posted = host.TakePosted();
        EXPECT_EQ(HasQuit(posted), c.quits);
        std::vector<PostedMessage> forwarded = Forwarded(posted);
        if (c.forwarded) {
            ASSERT_EQ(forwarded.size(), 1u);
            EXPECT_EQ(forwarded[0].window, host.HostWindow());
            EXPECT_EQ(forwarded[0].message, c.message);
            EXPECT_EQ(forwarded[0].wParam, c.key);
            EXPECT_EQ(forwarded[0].lParam, lParam);
        } else {
            EXPECT_TRUE(forwarded.empty());
        }
    }
    EXPECT_TRUE(host.Requests().empty());  // keys are posted, never sent
}

TEST_F(OutputWindowTest, CommandStateIsRelayedOnRequest)
{
    auto command = [&](WORD id, WORD code) {
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), 0);
    };
    command(kCommandState, 1);
    EXPECT_TRUE(host.Requests().empty());
    command(kCommandState, 0xFFFF);
    command(kCommandState, 0);
    command(kCommandState, 0xFFFF);
    command(kCommandState, 7);
    command(kCommandState, 0xFFFF);
    EXPECT_EQ(host.RequestArgs(kRequestCommandState), (std::vector<WPARAM>{1, 0, 1}));
    EXPECT_EQ(host.Requests().size(), 3u);

    host.ClearRequests();
    command(12345, 0xFFFF);
    EXPECT_TRUE(host.Requests().empty());
    command(kCommandFullScreen, 0);
    EXPECT_EQ(host.Requests(), (std::vector<lumortest::HostRequest>{{kRequestVideoPlaying, 0},
                                                                    {kRequestFullScreen, 1}}));
}

TEST_F(OutputWindowTest, ClientAreaIsTheOutputSize)
{
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), kWindowedStyle);
    EXPECT_NE(GetMemoryDC(), nullptr);
    SendMessageA(window, WM_PAINT, 0, 0);  // blits the black surface; must not fault
}

TEST(OutputWindowSize, CorrectionAddsTheFrameTwice)
{
    // Init is not called here; the host is built first because the window below uses its frame
    // class.
    ScriptedHost host;
    // A framed window: the platform's frame leaves 792 by 573 of 800 by 600.
    HWND window = CreateWindowExA(0, ScriptedHost::kFrameClass, "", WS_OVERLAPPEDWINDOW, 10, 10,
                                  800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, 792);
    ASSERT_EQ(client.bottom, 573);
    // The frame takes 800 - 792 = 8 across and 600 - 573 = 27 down, so the outer size must grow to
    // 808 by 627 while the left edge stays at 10.
    CorrectOutputSize(window, 800, 600);
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 808);
    EXPECT_EQ(outer.bottom - outer.top, 627);
    EXPECT_EQ(outer.left, 10);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    DestroyWindow(window);
}

TEST(OutputWindowPosition, RememberedAcrossARestartAndForgottenOnUnload)
{
    lg::SetCreateDeviceFailure(E_FAIL);
    {
        ScriptedHost host;
        ASSERT_EQ(host.Init(), 0);
        // The starting position is 150, 150; with an 800 by 600 output that gives 950 and 750 for
        // the far edges.
        EXPECT_EQ(host.FrameRectAtCall().left, 150);
        EXPECT_EQ(host.FrameRectAtCall().top, 150);
        EXPECT_EQ(host.FrameRectAtCall().right, 950);
        EXPECT_EQ(host.FrameRectAtCall().bottom, 750);

        SetWindowPos(host.FrameWindow(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // The pending position is 0, 0 on purpose: the remembered 300, 200 can then only come from
        // where the frame stands, not from the message.
        WINDOWPOS pending{GetOutputWindow(), nullptr, 0, 0, 800, 600, 0};
        SendMessageA(GetOutputWindow(), WM_WINDOWPOSCHANGING, 0,
                     reinterpret_cast<LPARAM>(&pending));
        EXPECT_EQ(GetRememberedX(), 300);
        EXPECT_EQ(GetRememberedY(), 200);
        EXPECT_EQ(pending.cx, 800);  // the change itself is left alone

        host.Quit();
        ASSERT_EQ(host.Init(), 0);
        EXPECT_EQ(host.FrameRectAtCall().left, 300);
        EXPECT_EQ(host.FrameRectAtCall().top, 200);
        // The size is unchanged, so the right edge is 300 + 800.
        EXPECT_EQ(host.FrameRectAtCall().right, 1100);
        RECT frame{};
        GetWindowRect(host.FrameWindow(), &frame);
        EXPECT_EQ(frame.left, 300);
        EXPECT_EQ(frame.top, 200);
    }
    ScriptedHost fresh;  // a module loaded anew
    EXPECT_EQ(GetRememberedX(), 150);
    EXPECT_EQ(GetRememberedY(), 150);
    lg::SetCreateDeviceFailure(0);
}

}  // namespace
