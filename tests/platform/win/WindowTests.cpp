/*
 * Checks a Win32-style interface built on SDL: windows, messages, focus, input, file drops,
 * message boxes and drawing in memory and on screen. The fixture registers a window class whose
 * procedure logs each message in a shared list, so a test can tell which window got what and in
 * which order; tests clear that list after their own set-up. SDL events are pushed on SDL's queue
 * and become window messages when PeekMessageA next runs.
 */
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

#include "platform/win/CursorTracker.h"
#include "platform/win/GdiObject.h"
#include "platform/win/WindowSystem.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Record {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because a window procedure gets no pointer to the fixture. SetUp empties it, and many
// tests empty it again once their windows exist, to drop the messages of creation.
std::vector<Record> records;
// The procedure's answer to WM_CREATE. A test sets -1 to make creation fail, and SetUp puts 0
// back.
LRESULT createResult = 0;

// Logs a message before handling it, so messages that the default handling sends in turn come
// later in the list. Passing the rest to DefWindowProcA matters: painting is validated and
// WM_CLOSE destroys the window there.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    records.push_back({window, message, wParam, lParam});
    if (message == WM_CREATE)
        return createResult;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Returns copies in the order of arrival. A caller that takes element 0 relies on at least one
// match.
std::vector<Record> Only(UINT message)
{
    std::vector<Record> out;
    for (const Record& r : records)
        if (r.message == message)
            out.push_back(r);
    return out;
}

// The address of a static serves as a handle that is not null, is the same on each call and is
// shared with no other module.
HINSTANCE Instance()
{
    static int module = 0;
    return reinterpret_cast<HINSTANCE>(&module);
}

// Each test gets a freshly registered class and an empty log. Windows are destroyed before the
// class is unregistered, since Win32 refuses to unregister a class that still has windows.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lw::SetHeadless(true);
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = Instance();
        wc.lpszClassName = "LumorTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        records.clear();
        createResult = 0;
        DrainQueue();
    }
    void TearDown() override
    {
        // The list may hold handles that are already dead, as tests destroy windows themselves and
        // children go with their parents, and null from a failed creation. IsWindow skips both.
        for (HWND window : made_)
            if (IsWindow(window))
                DestroyWindow(window);
        DrainQueue();
        EXPECT_EQ(UnregisterClassA("LumorTest", Instance()), TRUE);
    }
    // The defaults, 800 by 600 at (100, 100), are the outer rectangle; the sizes and positions
    // expected in the tests are worked out from them. The handle is recorded even when creation
    // failed.
    HWND Make(DWORD style, HWND parent = nullptr, int x = 100, int y = 100, int w = 800,
              int h = 600)
    {
        HWND window = CreateWindowExA(0, "LumorTest", "title", style, x, y, w, h, parent, nullptr,
                                      Instance(), nullptr);
        made_.push_back(window);
        return window;
    }
    static void DrainQueue()
    {
        MSG msg;
        // Paints are dispatched, so that DefWindowProcA validates the window and no paint is left
        // over for the test; other messages are dropped. The dispatched paints land in the log,
        // which is why tests clear it after draining.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_PAINT)
                continue;
            else
                DispatchMessageA(&msg);
    }
    std::vector<HWND> made_;
};

TEST_F(WindowTest, RegisterClassRefusesADuplicate)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = Instance();
    wc.lpszClassName = "lumortest";  // names compare without case
    // The same module already holds this name from SetUp, in other letter case.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    wc.hInstance = nullptr;  // another module may use the name
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(UnregisterClassA("LUMORTEST", nullptr), TRUE);
    // The name is gone for this module after the first call. The fixture's class belongs to
    // Instance() and is left for TearDown.
    EXPECT_EQ(UnregisterClassA("LUMORTEST", nullptr), FALSE);
}

// A window style and the client area that an 800 by 600 window of that style must have.
struct InsetCase {
    DWORD style;
    LONG clientWidth;
    LONG clientHeight;
};

TEST_F(WindowTest, ClientAreaIsTheWindowLessItsFrame)
{
    // A sizing frame takes 4 pixels a side, a plain border or dialog frame 1, and a caption 19
    // more at the top. The overlapped window thus has 800 - 8 = 792 by 600 - 8 - 19 = 573, and the
    // popup with a caption 798 by 600 - 2 - 19 = 579.
    const InsetCase cases[] = {
        {WS_OVERLAPPEDWINDOW, 792, 573},      {WS_POPUP, 800, 600},
        {WS_POPUP | WS_BORDER, 798, 598},     {WS_POPUP | WS_CAPTION, 798, 579},
        {WS_POPUP | WS_THICKFRAME, 792, 592}, {WS_POPUP | WS_DLGFRAME, 798, 598},
    };
    for (const InsetCase& c : cases) {
        HWND window = Make(c.style);
        ASSERT_NE(window, nullptr);
        RECT client{};
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.right, c.clientWidth) << std::hex << c.style;
        EXPECT_EQ(client.bottom, c.clientHeight) << std::hex << c.style;
        int w = 0;
        int h = 0;
        // The SDL window has the size of the client area, not of the outer rectangle.
        SDL_GetWindowSize(static_cast<SDL_Window*>(lw::NativeWindow(window)), &w, &h);
        EXPECT_EQ(w, c.clientWidth);
        EXPECT_EQ(h, c.clientHeight);
        DestroyWindow(window);
    }
}

TEST_F(WindowTest, SetWindowPosResizesTheSdlWindowAndNotifies)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    records.clear();
    // The frame takes 8 by 27 pixels, so 808 by 627 outside gives 800 by 600 inside. SWP_NOMOVE
    // makes the zero position count for nothing: the window stays at (100, 100) and ends at (908,
    // 727).
    ASSERT_TRUE(SetWindowPos(frame, nullptr, 0, 0, 808, 627, SWP_NOMOVE | SWP_NOZORDER));
    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    RECT rect{};
    GetWindowRect(frame, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 100);
    EXPECT_EQ(rect.right, 908);
    EXPECT_EQ(rect.bottom, 727);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(lw::NativeWindow(frame)), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // Compares the whole sequence, so an extra message fails too, such as a WM_MOVE for a window
    // that did not move.
    std::vector<UINT> order;
    for (const Record& r : records)
        order.push_back(r.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}));
    // WM_SIZE carries the client size, not the 808 by 627 that was asked for.
    EXPECT_EQ(Only(WM_SIZE)[0].lParam, MAKELONG(800, 600));
}

TEST_F(WindowTest, ChildRectangleIsInScreenCoordinates)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    HWND child = Make(WS_CHILD | WS_VISIBLE, frame, 10, 20, 300, 200);
    ASSERT_NE(child, nullptr);
    // A child has no SDL window of its own but shares that of its top-level window.
    EXPECT_EQ(lw::NativeWindow(child), lw::NativeWindow(frame));
    EXPECT_EQ(lw::TopLevelWindow(child), frame);
    EXPECT_EQ(GetParent(child), frame);
    RECT rect{};
    GetWindowRect(child, &rect);
    // The child's position counts from the frame's client area, which starts 4 pixels right of and
    // 23 below the frame's corner. That puts the child at (114, 143) on the screen.
    EXPECT_EQ(rect.left, 100 + 4 + 10);
    EXPECT_EQ(rect.top, 100 + 23 + 20);
    EXPECT_EQ(rect.right - rect.left, 300);
}

TEST_F(WindowTest, CreateFailsWhenWmCreateSaysSo)
{
    createResult = -1;
    EXPECT_EQ(Make(WS_OVERLAPPEDWINDOW), nullptr);
    ASSERT_EQ(Only(WM_CREATE).size(), 1u);
    // Creation returned null, so the handle can only be had from the logged WM_CREATE. The window
    // existed while that message ran and must be gone now.
    const HWND failed = Only(WM_CREATE)[0].window;
    EXPECT_FALSE(IsWindow(failed));
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, Instance(),
                              nullptr),
              nullptr);
}

TEST_F(WindowTest, UserDataStyleAndTitle)
{
    HWND window = Make(WS_OVERLAPPEDWINDOW);
    // Returns the previous value, which is 0 in a new window.
    EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0x1234);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(SetWindowTextA(window, "Lumor"));
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(lw::NativeWindow(window))), "Lumor");
    char text[4];
    // Four bytes hold three characters and the terminator; the result counts the characters
    // copied, without the terminator.
    EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 3);
    EXPECT_STREQ(text, "Lum");
}

TEST_F(WindowTest, ShowWindowReturnsThePreviousVisibility)
{
    HWND window = Make(WS_OVERLAPPEDWINDOW);
    SDL_Window* sdl = static_cast<SDL_Window*>(lw::NativeWindow(window));
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
    // The result tells whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_EQ(ShowWindow(window, SW_SHOWNORMAL), FALSE);
    EXPECT_EQ(ShowWindow(window, SW_SHOWNORMAL), TRUE);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
    // The second call found the window already shown, so it sent no further message.
    EXPECT_EQ(Only(WM_SHOWWINDOW).size(), 1u);
    EXPECT_EQ(ShowWindow(window, SW_HIDE), TRUE);
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(WindowTest, SendRunsAtOncePostWaitsForTheLoop)
{
    HWND window = Make(WS_POPUP, HWND_MESSAGE);
    ASSERT_NE(window, nullptr);
    // A message-only window never reaches the screen and has no SDL window.
    EXPECT_EQ(lw::NativeWindow(window), nullptr);
    records.clear();
    EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 1, 0));
    // Sent after the post yet logged alone: a sent message runs the procedure within the call,
    // while the posted one waits in the queue.
    SendMessageA(window, WM_USER + 2, 2, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, WM_USER + 2u);

    MSG msg{};
    // PM_NOREMOVE leaves the message in place, so the next call finds the same one again and takes
    // it. Neither call runs the procedure; only DispatchMessageA does.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 10, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_EQ(msg.hwnd, window);
    DispatchMessageA(&msg);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].message, WM_USER + 1u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
}

TEST_F(WindowTest, PostQuitMessageEndsGetMessage)
{
    HWND window = Make(WS_POPUP, HWND_MESSAGE);
    PostMessageA(window, WM_USER, 7, 0);
    PostQuitMessage(3);
    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    // WM_QUIT comes after the message already posted and makes GetMessageA return FALSE, which
    // ends a message loop. The exit code 3 arrives in wParam.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, PostToAStaleHandleFails)
{
    HWND window = Make(WS_POPUP, HWND_MESSAGE);
    // Still queued when the window is destroyed, so the later PeekMessageA shows whether
    // destruction discards it.
    PostMessageA(window, WM_USER, 0, 0);
    DestroyWindow(window);
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), 1400u);  // ERROR_INVALID_WINDOW_HANDLE
    records.clear();
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    MSG msg{};
    EXPECT_FALSE(
        PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));  // its messages went too
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0);
}

TEST_F(WindowTest, DestroyTakesOwnedPopupsAndChildrenOnce)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    HWND child = Make(WS_CHILD, frame, 0, 0, 10, 10);
    HWND grandchild = Make(WS_CHILD, child, 0, 0, 5, 5);
    // For a popup the parent argument names an owner: the popup has an SDL window of its own but
    // is destroyed with the frame.
    HWND popup = Make(WS_POPUP, frame);
    HWND popupChild = Make(WS_CHILD, popup, 0, 0, 5, 5);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(lw::NativeWindow(popup), lw::NativeWindow(frame));
    EXPECT_EQ(GetParent(popup), frame);  // the owner
    // Focus sits two levels down, so destroying the frame has to clear it even though the frame
    // itself does not have it.
    SetFocus(grandchild);
    records.clear();

    ASSERT_TRUE(DestroyWindow(frame));
    std::vector<HWND> order;
    // Comparing the full list also shows that each window got WM_DESTROY exactly once.
    for (const Record& r : Only(WM_DESTROY))
        order.push_back(r.window);
    // Owned windows before their owner; a window before its children.
    EXPECT_EQ(order, (std::vector<HWND>{popup, popupChild, frame, child, grandchild}));
    for (HWND window : {frame, child, grandchild, popup, popupChild})
        EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(DestroyWindow(frame));
}

TEST_F(WindowTest, WmCloseDestroysThroughDefWindowProc)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    // RecordingProc passes WM_CLOSE on to DefWindowProcA, which destroys the window.
    SendMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(DefWindowProcA(nullptr, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(WindowTest, FocusMovesWithKillAndSetFocus)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    HWND a = Make(WS_CHILD, frame, 0, 0, 10, 10);
    HWND b = Make(WS_CHILD, frame, 0, 0, 10, 10);
    SetFocus(a);
    records.clear();
    // Returns the window that had the focus before. That window hears of its loss first, and
    // WM_SETFOCUS then names it in wParam.
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, WM_KILLFOCUS);
    EXPECT_EQ(records[0].window, a);
    EXPECT_EQ(records[1].message, WM_SETFOCUS);
    EXPECT_EQ(records[1].window, b);
    EXPECT_EQ(records[1].wParam, reinterpret_cast<WPARAM>(a));
}

TEST_F(WindowTest, SetCursorReturnsThePrevious)
{
    const HCURSOR arrow = SetCursor(nullptr);
    EXPECT_NE(arrow, nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // The previous cursor was the null set above. This call also puts the arrow back, so the
    // pointer is visible again for later tests.
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowTest, ThePointerShowsOverAWindowByItsClassAndTheThreadsCursor)
{
    // A class with no cursor shows the thread's (hidden when SetCursor had none); a class
    // with one, and a window of no registered class (a dialog's), show theirs.
    static int classCursor = 0;
    WNDCLASSA withCursor{};
    withCursor.lpfnWndProc = RecordingProc;
    withCursor.hInstance = Instance();
    withCursor.lpszClassName = "LumorTestCursor";
    withCursor.hCursor = reinterpret_cast<HCURSOR>(&classCursor);
    ASSERT_NE(RegisterClassA(&withCursor), 0);
    const HWND plain = Make(WS_OVERLAPPEDWINDOW);
    // Made directly, since Make uses the fixture's class, but recorded in made_ all the same so
    // that it is destroyed with the others.
    const HWND pointed = CreateWindowExA(0, "LumorTestCursor", "", WS_POPUP, 0, 0, 64, 64, nullptr,
                                         nullptr, Instance(), nullptr);
    made_.push_back(pointed);
    // The dialog's class is not registered, so the window is made through WindowSystem and not
    // through CreateWindowExA. Being message-only, it needs no SDL window.
    lw::WindowDesc desc;
    desc.className = "#32770";
    desc.style = WS_POPUP;
    desc.messageOnly = true;
    lw::Window* dialog = lw::WindowSystem::Get().CreateWindowObject(desc);
    ASSERT_NE(dialog, nullptr);
    made_.push_back(dialog->handle);

    // SetCursor returns the previous cursor, so setting null and putting the result back reads the
    // current one.
    const HCURSOR arrow = SetCursor(nullptr);
    SetCursor(arrow);
    struct Case {
        HWND window;
        HCURSOR thread;
        bool shown;
    };
    const Case cases[] = {
        {plain, nullptr, false},         {plain, arrow, true},
        {pointed, nullptr, true},        {pointed, arrow, true},
        {dialog->handle, nullptr, true},
    };
    for (const Case& c : cases) {
        const lw::Window* window = lw::WindowSystem::Get().Find(c.window);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(lw::CursorTracker::ShowsPointer(*window, c.thread), c.shown)
            << window->className << (c.thread != nullptr ? " with the arrow" : " with no cursor");
    }
    // The extra class must be unregistered in this test, which needs its windows gone first.
    // Clearing the list then leaves TearDown nothing to destroy.
    for (HWND window : made_)
        DestroyWindow(window);
    made_.clear();
    EXPECT_EQ(UnregisterClassA("LumorTestCursor", Instance()), TRUE);
}

TEST_F(WindowTest, InvalidatedWindowsGetOnePaint)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Clears away the paint that showing the new window caused, so that the count below starts
    // from a valid window.
    DrainQueue();
    records.clear();
    InvalidateRect(frame, nullptr, FALSE);
    // UpdateWindow paints at once, without the queue, and only if part of the window is invalid.
    // That is why the second call adds nothing.
    UpdateWindow(frame);
    EXPECT_EQ(Only(WM_PAINT).size(), 1u);
    UpdateWindow(frame);  // validated by DefWindowProcA
    EXPECT_EQ(Only(WM_PAINT).size(), 1u);
}

TEST_F(WindowTest, ExposurePaintsTheWindowAndItsChildrenOnce)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND output = Make(WS_CHILD | WS_VISIBLE, frame, 0, 0, 100, 100);
    // Without WS_VISIBLE, so the exposure must not ask it to paint although it lies over the same
    // area as the visible child.
    HWND hidden = Make(WS_CHILD, frame, 0, 0, 100, 100);
    DrainQueue();
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(lw::NativeWindow(frame)));
    SDL_PushEvent(&exposed);
    // Drained without dispatching: each visible window is asked once, and the loop ends.
    std::vector<HWND> painted;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        painted.push_back(msg.hwnd);
    EXPECT_EQ(painted, (std::vector<HWND>{frame, output}));
    (void)hidden;
}

// --- SDL events become messages ---------------------------------------------------

SDL_Event KeyEvent(SDL_Window* window, Uint32 type, SDL_Keycode sym, SDL_Scancode scancode,
                   Uint16 mod = 0)
{
    // Fields not set here stay zero, the repeat flag among them, so each press counts as a first
    // one.
    SDL_Event event{};
    event.type = type;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    return event;
}

// One SDL key event and the message it must become. The expected lParam holds a repeat count of 1
// in its low word and the scan code above it. Left is 0x014B0001, where the 01 marks an extended
// key; 0x20000000 is set while Alt is down, and 0xC0000000 on release.
struct KeyCase {
    Uint32 type;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Uint16 mod;
    UINT message;
    WPARAM vk;
    uint32_t lParam;
};

TEST_F(WindowTest, KeysGoToTheFocusedWindowAsVirtualKeys)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND output = Make(WS_CHILD | WS_VISIBLE, frame, 0, 0, 100, 100);
    // SDL names only the frame's window in its events; the message must still go to the child that
    // has the focus.
    SetFocus(output);
    SDL_Window* sdl = static_cast<SDL_Window*>(lw::NativeWindow(frame));
    // With Alt held, keys arrive as WM_SYSKEYDOWN and WM_SYSKEYUP. F10 does so without Alt, and
    // its lParam therefore lacks the Alt bit. Releasing X with Alt held gives 0xC0000000 +
    // 0x20000000 + 0x002D0001 = 0xE02D0001.
    const KeyCase cases[] = {
        {SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, WM_KEYDOWN, VK_ESCAPE, 0x00010001},
        {SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, WM_KEYUP, VK_ESCAPE, 0xC0010001},
        {SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z, 0, WM_KEYDOWN, 'Z', 0x002C0001},
        {SDL_KEYDOWN, SDLK_7, SDL_SCANCODE_7, 0, WM_KEYDOWN, '7', 0x00080001},
        {SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, 0, WM_KEYDOWN, VK_LEFT, 0x014B0001},
        {SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, 0, WM_KEYDOWN, VK_TAB, 0x000F0001},
        {SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, WM_KEYDOWN, VK_RETURN, 0x001C0001},
        {SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE, 0, WM_KEYDOWN, VK_SPACE, 0x00390001},
        {SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1, 0, WM_KEYDOWN, VK_F1, 0x003B0001},
        {SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12, 0, WM_KEYDOWN, VK_F12, 0x00580001},
        {SDL_KEYDOWN, SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, WM_KEYDOWN, VK_CONTROL,
         0x011D0001},
        {SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, WM_KEYDOWN, VK_SHIFT,
         0x002A0001},
        {SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
        {SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, KMOD_LALT, WM_SYSKEYDOWN, 'X', 0x202D0001},
        {SDL_KEYUP, SDLK_x, SDL_SCANCODE_X, KMOD_LALT, WM_SYSKEYUP, 'X', 0xE02D0001},
        {SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10, 0, WM_SYSKEYDOWN, VK_F10, 0x00440001},
    };
    for (const KeyCase& c : cases) {
        SDL_Event event = KeyEvent(sdl, c.type, c.sym, c.scancode, c.mod);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        MSG msg{};
        // The range runs over the plain and the system key messages, so a key that comes as the
        // wrong kind is still fetched and then fails the comparison.
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE)) << c.sym;
        EXPECT_EQ(msg.hwnd, output) << c.sym;
        EXPECT_EQ(msg.message, c.message) << c.sym;
        EXPECT_EQ(msg.wParam, c.vk) << c.sym;
        EXPECT_EQ(static_cast<uint32_t>(msg.lParam), c.lParam) << c.sym;
        EXPECT_TRUE(TranslateMessage(&msg));
    }
}

TEST_F(WindowTest, MediaKeysArriveAsTheirVirtualKeys)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetFocus(frame);
    SDL_Window* sdl = static_cast<SDL_Window*>(lw::NativeWindow(frame));
    // Both SDL mute keys share one virtual key. The brackets have no virtual key named after their
    // character and use the OEM codes.
    const struct {
        SDL_Keycode sym;
        SDL_Scancode scancode;
        WPARAM vk;
    } cases[] = {
        {SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE},
        {SDLK_AUDIOSTOP, SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP},
        {SDLK_AUDIONEXT, SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK},
        {SDLK_AUDIOPREV, SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK},
        {SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP},
        {SDLK_VOLUMEDOWN, SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN},
        {SDLK_MUTE, SDL_SCANCODE_MUTE, VK_VOLUME_MUTE},
        {SDLK_AUDIOMUTE, SDL_SCANCODE_AUDIOMUTE, VK_VOLUME_MUTE},
        {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
        {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    };
    for (const auto& c : cases) {
        SDL_Event event = KeyEvent(sdl, SDL_KEYDOWN, c.sym, c.scancode, 0);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE)) << c.sym;
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN)) << c.sym;
        EXPECT_EQ(msg.wParam, c.vk) << c.sym;
    }
}

TEST_F(WindowTest, KeysOfAnotherWindowGoToItsTopLevel)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    HWND other = Make(WS_OVERLAPPEDWINDOW);
    HWND child = Make(WS_CHILD, other, 0, 0, 10, 10);
    // The focus is in the other window, while the events name the frame. They must reach the frame
    // and not follow the focus.
    SetFocus(child);
    SDL_Event event = KeyEvent(static_cast<SDL_Window*>(lw::NativeWindow(frame)), SDL_KEYDOWN,
                               SDLK_b, SDL_SCANCODE_B);
    SDL_PushEvent(&event);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = event.key.windowID;
    // Three bytes of UTF-8 but two characters: the pair C3 A9 must arrive as the single WM_CHAR
    // 0xE9.
    SDL_strlcpy(text.text.text, "b\xC3\xA9", sizeof text.text.text);
    SDL_PushEvent(&text);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, frame);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('B'));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('b'));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0xE9u);
}

TEST_F(WindowTest, SdlCloseAndQuitBecomeWmClose)
{
    HWND a = Make(WS_OVERLAPPEDWINDOW);
    HWND b = Make(WS_OVERLAPPEDWINDOW);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(lw::NativeWindow(a)));
    SDL_PushEvent(&close);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    // Closing one SDL window concerns that window alone.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::vector<HWND> closed;
    // SDL_QUIT names no window, so each top-level window is asked to close, in order of creation.
    // The messages are not dispatched, so both windows are still there for TearDown.
    while (PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        closed.push_back(msg.hwnd);
    EXPECT_EQ(closed, (std::vector<HWND>{a, b}));
}

TEST_F(WindowTest, SdlMoveTellsTheFrameAndItsChildren)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND output = Make(WS_CHILD | WS_VISIBLE, frame, 0, 0, 100, 100);
    SDL_Window* sdl = static_cast<SDL_Window*>(lw::NativeWindow(frame));
    // SDL positions the client area: 304 - 4 = 300 and 223 - 23 = 200 give the frame's corner
    // checked at the end.
    SDL_SetWindowPosition(sdl, 304, 223);  // the client origin: frame at (300, 200)
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    moved.window.windowID = SDL_GetWindowID(sdl);
    moved.window.data1 = 304;
    moved.window.data2 = 223;
    SDL_PushEvent(&moved);
    records.clear();
    MSG msg{};
    // Called for its side effect of handling the pending SDL events; the filter and PM_NOREMOVE
    // keep it from taking a message. The move is sent straight to the procedures, so it is in the
    // log without a dispatch.
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    std::vector<HWND> changing;
    for (const Record& r : Only(WM_WINDOWPOSCHANGING))
        changing.push_back(r.window);
    EXPECT_EQ(changing, (std::vector<HWND>{frame, output}));
    EXPECT_EQ(Only(WM_WINDOWPOSCHANGED).size(), 2u);
    RECT rect{};
    GetWindowRect(frame, &rect);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.top, 200);
}

TEST_F(WindowTest, DroppedFilesArriveAsOneDrop)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW);
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(lw::NativeWindow(frame)));
    SDL_Event event{};
    event.drop.windowID = id;
    event.type = SDL_DROPBEGIN;
    SDL_PushEvent(&event);
    for (const char* name : {"/music/a.flac", "/music/b.ogg"}) {
        event.type = SDL_DROPFILE;
        // The receiver of a drop event owns the name and frees it with SDL_free, so it must come
        // from SDL's allocator and not be a literal.
        event.drop.file = SDL_strdup(name);
        SDL_PushEvent(&event);
    }
    event.type = SDL_DROPCOMPLETE;
    // The last name now belongs to the receiver, so the reused event must not carry its pointer
    // again.
    event.drop.file = nullptr;
    SDL_PushEvent(&event);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
    HDROP drop = reinterpret_cast<HDROP>(msg.wParam);
    // The index 0xFFFFFFFF asks for the number of files.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    char name[8];
    // Without a buffer the result is the length needed, less the terminator: "/music/b.ogg" has 12
    // characters. The 8-byte buffer below takes 7 of them and a terminator.
    EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 12u);
    EXPECT_EQ(DragQueryFileA(drop, 1, name, sizeof name), 7u);
    EXPECT_STREQ(name, "/music/");
    DragFinish(drop);
    // DragFinish ends the handle's life, so the same question now gives 0.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

// --- Message boxes ------------------------------------------------------------------

TEST_F(WindowTest, HeadlessMessageBoxesGoToTheLogAndStderr)
{
    // SetUp switched this on. The calls below return IDOK without anyone to press a button.
    ASSERT_TRUE(lw::IsHeadless());
    lw::ClearMessageBoxLog();
    ::testing::internal::CaptureStderr();
    // On stderr the line break in the text becomes a space, so each box takes one line with its
    // caption first. The log keeps the text unchanged.
    EXPECT_EQ(MessageBoxA(nullptr, "Error registering window class\nError: 5", "blah", MB_OK),
              IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Shader loading error: x", "Error", MB_ICONERROR), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "blah: Error registering window class Error: 5\nError: Shader loading error: x\n");
    const auto log = lw::MessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Error registering window class\nError: 5");
    EXPECT_EQ(log[0].caption, "blah");
    EXPECT_EQ(log[1].type, MB_ICONERROR);
    // The log is shared by the whole process, so it is emptied before and after to keep tests
    // apart.
    lw::ClearMessageBoxLog();
    EXPECT_TRUE(lw::MessageBoxLog().empty());
}

// --- Painting -----------------------------------------------------------------------

uint32_t Pixel(HBITMAP bitmap, int x, int y)
{
    // Reads the stored pixels directly, row by row from the top, without a device context. The
    // bitmap must be live and the position inside it.
    const lw::GdiObject* object = lw::GdiObject::Find(bitmap);
    return object->pixels[static_cast<size_t>(y) * object->width + x];
}

TEST_F(WindowTest, MemorySurfaceFillsAndBlits)
{
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 4, 3);
    // Keep the returned stock bitmap: it has to be selected again before the new one can be
    // deleted.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ASSERT_NE(previous, nullptr);  // the 1 by 1 stock bitmap
    const RECT all{0, 0, 4, 3};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(0)));  // white
    // Right and bottom are exclusive and the 9 is cut to the height of 3, so columns 1 and 2 of
    // rows 1 and 2 turn black.
    const RECT middle{1, 1, 3, 9};                                   // clipped to the bitmap
    FillRect(memory, &middle, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(Pixel(bitmap, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(bitmap, 1, 1), 0u);
    EXPECT_EQ(Pixel(bitmap, 2, 2), 0u);
    EXPECT_EQ(Pixel(bitmap, 3, 2), 0xFFFFFFu);

    HDC copy = CreateCompatibleDC(memory);
    HBITMAP target = CreateCompatibleBitmap(memory, 2, 2);
    HGDIOBJ copyPrevious = SelectObject(copy, target);
    // Copies from (2, 1) onwards: the target's left pixel comes from the black (2, 1), its right
    // one from the white (3, 1).
    EXPECT_TRUE(BitBlt(copy, 0, 0, 2, 2, memory, 2, 1, SRCCOPY));
    EXPECT_EQ(Pixel(target, 0, 0), 0u);
    EXPECT_EQ(Pixel(target, 1, 0), 0xFFFFFFu);
    // Off the source's left and bottom nothing is copied; off the target nothing lands.
    constexpr DWORD kBlackness = 0x00000042;
    constexpr DWORD kWhiteness = 0x00FF0062;
    // Blackens the target first, so that pixels the next copy leaves alone can be told by their 0.
    // This operation and whiteness use no source, hence the null.
    EXPECT_TRUE(BitBlt(copy, 0, 0, 2, 2, nullptr, 0, 0, kBlackness));
    // Only target (1, 0) has a source pixel, the white (0, 2). Column 0 would come from x = -1 and
    // row 1 from y = 3, both outside the 4 by 3 bitmap.
    EXPECT_TRUE(BitBlt(copy, 0, 0, 2, 2, memory, -1, 2, SRCCOPY));
    EXPECT_EQ(Pixel(target, 0, 0), 0u);
    EXPECT_EQ(Pixel(target, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(target, 0, 1), 0u);
    EXPECT_EQ(Pixel(target, 1, 1), 0u);
    // Of the 3 by 3 area starting at (1, 1), only that one pixel lies on the 2 by 2 target.
    EXPECT_TRUE(BitBlt(copy, 1, 1, 3, 3, nullptr, 0, 0, kWhiteness));
    EXPECT_EQ(Pixel(target, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(Pixel(target, 0, 1), 0u);
    // A bitmap can be selected into one device context at a time, so this fails and the target
    // stays selected in the copy.
    EXPECT_EQ(SelectObject(copy, bitmap), nullptr);  // held by the other DC

    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    EXPECT_EQ(SelectObject(memory, previous), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(memory));
    SelectObject(copy, copyPrevious);
    EXPECT_TRUE(DeleteObject(target));
    EXPECT_TRUE(DeleteDC(copy));
    EXPECT_FALSE(DeleteDC(memory));
}

// Whatever covered the window (a message box, another window) stays on screen unless
// the repaint from the memory surface really draws.
TEST_F(WindowTest, ARepaintFromAMemorySurfaceDrawsIntoTheWindow)
{
    HWND frame = Make(WS_OVERLAPPEDWINDOW, nullptr, 100, 100, 200, 150);
    ShowWindow(frame, SW_SHOW);
    RECT frameClient{};
    GetClientRect(frame, &frameClient);
    // Covers columns 10 to 59 and rows 20 to 59 of the frame's client area, which is also the area
    // of the SDL window.
    HWND output = Make(WS_CHILD | WS_VISIBLE, frame, 10, 20, 50, 40);
    auto* sdl = static_cast<SDL_Window*>(lw::NativeWindow(frame));
    ASSERT_NE(sdl, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 200, 100, 50));  // left over

    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 50, 40);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const RECT all{0, 0, 50, 40};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    PAINTSTRUCT paint{};
    HDC screen = BeginPaint(output, &paint);
    // The device context's origin is the child's corner. The 80 by 80 asked for exceeds both the
    // child and the bitmap, and must not spill into the frame.
    EXPECT_TRUE(BitBlt(screen, 0, 0, 80, 80, memory, 0, 0, SRCCOPY));  // clipped to the child
    EXPECT_TRUE(EndPaint(output, &paint));

    // Fetched anew, because SDL may replace a window's surface and the older pointer could then be
    // stale.
    surface = SDL_GetWindowSurface(sdl);
    ASSERT_NE(surface, nullptr);
    // Gives the colour as 0xRRGGBB whatever the surface's pixel format: it copies just the bytes
    // of one pixel and lets SDL take them apart.
    auto at = [surface](int x, int y) {
        Uint32 pixel = 0;
        SDL_LockSurface(surface);
        std::memcpy(&pixel,
                    static_cast<uint8_t*>(surface->pixels) + y * surface->pitch +
                        x * surface->format->BytesPerPixel,
                    surface->format->BytesPerPixel);
        SDL_UnlockSurface(surface);
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(pixel, surface->format, &r, &g, &b);
        return (static_cast<uint32_t>(r) << 16) | (g << 8) | b;
    };
    // Inside the child the bitmap's black shows. The points one pixel beyond its left, right and
    // bottom edges keep the first fill, where 200, 100, 50 is 0xC86432.
    const struct {
        int x, y;
        uint32_t color;
    } cases[] = {
        {10, 20, 0u},       {59, 59, 0u},        {35, 40, 0u},  // the child's corners and middle
        {9, 20, 0xC86432u}, {60, 40, 0xC86432u}, {35, 60, 0xC86432u}, {0, 0, 0xC86432u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.color) << c.x << "," << c.y;

    // The bitmap must leave the device context first, since a selected bitmap cannot be deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

}  // namespace
