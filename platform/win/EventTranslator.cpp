/*
 * Turns SDL events into Win32 window messages. Pump drains SDL's queue on the SDL thread and hands
 * each event to Translate, which gives it raw to a handler that claimed the window or else maps it
 * to a message. Input, close requests and drops are posted to the window's queue, but moves and
 * size changes call window procedures at once. Those procedures may destroy windows, so handles
 * are looked up again between calls. Dropped files gather in pendingDrops until SDL reports the
 * drop complete.
 */
#include "EventTranslator.h"

#include "CursorTracker.h"
#include "DropList.h"
#include "MessageQueue.h"
#include "WindowSystem.h"

#include <string>
#include <vector>

namespace lw {

namespace {

// Code 0 means the key has no entry. The extended flag tells apart keys that share a code, such as
// Return and keypad Enter, both 0x1C.
struct ScanCode {
    int code;
    bool extended;
};

// PC set-1 scan codes, which is what a Win32 key message carries.
ScanCode SetOneScanCode(SDL_Scancode scancode)
{
    // SDL puts 0 after 9, as set 1 does, but 0 has its own case below. Key 5 gives 0x02 + 4 =
    // 0x06.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return {0x02 + (scancode - SDL_SCANCODE_1), false};
    // Stops at F10 because F11 and F12 do not follow on in set 1; they are 0x57 and 0x58.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return {0x3B + (scancode - SDL_SCANCODE_F1), false};
    // SDL numbers letters by alphabet, set 1 by their place in a keyboard row. D is third in the
    // second row, so it gives 0x1E + 2 = 0x20.
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int rowStart[] = {0x10, 0x1E, 0x2C};
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        const char letter = static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
        for (int row = 0; row < 3; ++row)
            for (int i = 0; rows[row][i] != 0; ++i)
                if (rows[row][i] == letter)
                    return {rowStart[row] + i, false};
    }
    switch (scancode) {
    case SDL_SCANCODE_0: return {0x0B, false};
    case SDL_SCANCODE_ESCAPE: return {0x01, false};
    case SDL_SCANCODE_MINUS: return {0x0C, false};
    case SDL_SCANCODE_EQUALS: return {0x0D, false};
    case SDL_SCANCODE_BACKSPACE: return {0x0E, false};
    case SDL_SCANCODE_TAB: return {0x0F, false};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B, false};
    case SDL_SCANCODE_RETURN: return {0x1C, false};
    case SDL_SCANCODE_KP_ENTER: return {0x1C, true};
    case SDL_SCANCODE_LCTRL: return {0x1D, false};
    case SDL_SCANCODE_RCTRL: return {0x1D, true};
    case SDL_SCANCODE_SEMICOLON: return {0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {0x28, false};
    case SDL_SCANCODE_GRAVE: return {0x29, false};
    case SDL_SCANCODE_LSHIFT: return {0x2A, false};
    case SDL_SCANCODE_BACKSLASH: return {0x2B, false};
    case SDL_SCANCODE_COMMA: return {0x33, false};
    case SDL_SCANCODE_PERIOD: return {0x34, false};
    case SDL_SCANCODE_SLASH: return {0x35, false};
    case SDL_SCANCODE_RSHIFT: return {0x36, false};
    case SDL_SCANCODE_LALT: return {0x38, false};
    case SDL_SCANCODE_RALT: return {0x38, true};
    case SDL_SCANCODE_SPACE: return {0x39, false};
    case SDL_SCANCODE_CAPSLOCK: return {0x3A, false};
    case SDL_SCANCODE_F11: return {0x57, false};
    case SDL_SCANCODE_F12: return {0x58, false};
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_LEFT: return {0x4B, true};
    case SDL_SCANCODE_RIGHT: return {0x4D, true};
    case SDL_SCANCODE_END: return {0x4F, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    // Keys not listed, such as the keypad digits, are still sent, with scan code 0; VirtualKey
    // identifies them.
    default: return {0, false};
    }
}

Window* TopLevelOf(Window* window)
{
    while (window != nullptr && window->IsChild())
        window = window->parent;
    return window;
}

bool Contains(const Window* window, int x, int y)
{
    // The right and bottom edges are outside: x 10 with width 100 covers 10 to 109. The point must
    // be in the coordinates of the parent's client area.
    return x >= window->x && y >= window->y && x < window->x + window->width &&
           y < window->y + window->height;
}

// The deepest visible child under a point in `window`'s client coordinates, with
// the point made relative to that window's client area.
Window* HitTest(Window* window, int& x, int& y)
{
    // Runs from the last child back, so where siblings overlap the later one takes the point.
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
        Window* child = *it;
        if (!child->visible || !Contains(child, x, y))
            continue;
        // A child's x and y place its frame, so the insets are taken off too. With the child at
        // 10,20 and insets of 2, the point 15,30 becomes 3,8.
        const FrameInsets insets = InsetsForStyle(child->style, true);
        x -= child->x + insets.left;
        y -= child->y + insets.top;
        // The first child hit settles the search; no sibling is tried after it. A window without a
        // child under the point is returned itself, with x and y as they came.
        return HitTest(child, x, y);
    }
    return window;
}

void MarkForPaint(Window* window)
{
    // Only sets flags, on hidden children as well; nothing is drawn here.
    window->needsPaint = true;
    for (Window* child : window->children)
        MarkForPaint(child);
}

// Drops in progress, by SDL window id, between SDL_DROPBEGIN and SDL_DROPCOMPLETE.
std::vector<std::pair<uint32_t, std::vector<std::string>>> pendingDrops;

// The pointer holds only until pendingDrops next grows or shrinks, so use it at once. Null means
// no SDL_DROPBEGIN is open for that window.
std::vector<std::string>* PendingDrop(uint32_t windowId)
{
    for (auto& drop : pendingDrops)
        if (drop.first == windowId)
            return &drop.second;
    return nullptr;
}

void PostDrop(Window* window, std::vector<std::string> files)
{
    // A drop that brought no files, for example only text, sends no message.
    if (window == nullptr || files.empty())
        return;
    HDROP drop = DropList::Create(std::move(files));
    PostToWindow(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

void TranslateWindowEvent(Window* window, const SDL_WindowEvent& event)
{
    WindowSystem& system = WindowSystem::Get();
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED: MarkForPaint(window); break;
    case SDL_WINDOWEVENT_CLOSE: PostToWindow(window, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Kept from before SyncFromSdl, so that the comparison below can tell a resize from a
        // plain move.
        const int oldWidth = window->width;
        const int oldHeight = window->height;
        if (!system.SyncFromSdl(window))
            break;
        // The window procedures called below may destroy the window. The handle can still be
        // looked up then, while the pointer must not be used.
        const HWND handle = window->handle;
        const bool resized = oldWidth != window->width || oldHeight != window->height;
        const UINT flags = SWP_NOZORDER | (resized ? 0u : SWP_NOSIZE);
        // The children learn where their frame stands (the output window keeps it).
        NotifyPositionChanged(window, flags);
        if (system.Find(handle) == nullptr)
            break;
        for (Window* child : std::vector<Window*>(window->children))
            if (system.Find(child->handle) != nullptr)
                NotifyPositionChanged(child, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        if (system.Find(handle) == nullptr)
            break;
        // WM_MOVE is sent for a pure resize too; WM_SIZE follows only when the width or height
        // really changed.
        const POINT origin = system.ClientOrigin(window);
        CallProc(window, WM_MOVE, 0, MAKELONG(origin.x, origin.y));
        if (resized && system.Find(handle) != nullptr) {
            RECT client{};
            GetClientRect(handle, &client);
            CallProc(window, WM_SIZE, 0, MAKELONG(client.right, client.bottom));
            MarkForPaint(window);
        }
        break;
    }
    default: break;
    }
}

}  // namespace

void PostToWindow(Window* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window without a queue gets nothing, and the caller is not told.
    if (window == nullptr || window->queue == nullptr)
        return;
    MSG msg{};
    msg.hwnd = window->handle;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = timeGetTime();
    window->queue->Post(msg);
}

void NotifyPositionChanged(Window* window, UINT flags)
{
    // Sends the pair WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED by direct call, so the window
    // may be gone when this returns; callers look the handle up again.
    WindowSystem& system = WindowSystem::Get();
    const HWND handle = window->handle;
    WINDOWPOS pos{handle, nullptr, window->x, window->y, window->width, window->height, flags};
    CallProc(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The first message may have destroyed or moved the window, so the second is built from a
    // fresh lookup.
    if (Window* again = system.Find(handle)) {
        WINDOWPOS done{handle, nullptr, again->x, again->y, again->width, again->height, flags};
        CallProc(again, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    }
}

// Works from the key's symbol, so it follows the keyboard layout, while SetOneScanCode follows the
// key's position. Returns 0 for a key without a mapping, and Translate then sends no key message.
int EventTranslator::VirtualKey(SDL_Keycode key)
{
    // SDL's letter symbols are lower-case ASCII, while Win32 virtual keys use the capitals: SDLK_c
    // gives 'C'.
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return 0x61 + (key - SDLK_KP_1);  // VK_NUMPAD1..
    switch (key) {
    case SDLK_KP_0: return 0x60;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    // Left and right share one virtual key, as in Win32 messages; the scan code and extended bit
    // in lParam still tell them apart.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return 0xDE;
    // The play key and the pause key are one to SDL.
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOMUTE:
    case SDLK_MUTE: return VK_VOLUME_MUTE;  // X11's XF86AudioMute arrives as the latter
    case SDLK_VOLUMEUP: return VK_VOLUME_UP;
    case SDLK_VOLUMEDOWN: return VK_VOLUME_DOWN;
    default: return 0;
    }
}

LPARAM EventTranslator::KeyLParam(const SDL_KeyboardEvent& key)
{
    // Packs the repeat count, scan code and state flags as Win32 does. Pressing A gives
    // 0x001E0001, and releasing it without Alt gives 0xC01E0001 before sign extension.
    const ScanCode scan = SetOneScanCode(key.keysym.scancode);
    const bool down = key.type == SDL_KEYDOWN;
    // Events of an Alt key itself count as Alt held, whatever the modifier mask says.
    const bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 || key.keysym.sym == SDLK_LALT ||
                         key.keysym.sym == SDLK_RALT;
    uint32_t bits = 1;  // repeat count
    bits |= static_cast<uint32_t>(scan.code & 0xff) << 16;
    if (scan.extended)
        bits |= 1u << 24;
    if (altHeld)
        bits |= 1u << 29;
    // A release also sets this bit, since a key must have been down to come up.
    if (!down || key.repeat != 0)
        bits |= 1u << 30;  // the key was down before
    if (!down)
        bits |= 1u << 31;
    // Win32 gives lParam as the 32 bits sign-extended into LPARAM.
    return static_cast<LPARAM>(static_cast<int32_t>(bits));
}

Window* EventTranslator::KeyTarget(Window* topLevel)
{
    WindowSystem& system = WindowSystem::Get();
    Window* focus = system.Find(system.focus);
    // The focus is shared by all windows, so it is used only if it lies under the window SDL
    // named; otherwise the top-level window gets the key.
    if (focus != nullptr && TopLevelOf(focus) == topLevel)
        return focus;
    return topLevel;
}

void EventTranslator::Translate(const SDL_Event& event)
{
    WindowSystem& system = WindowSystem::Get();
    // A quit event names no window, so it is settled before the id lookup: claimed handlers see it
    // raw, and every unclaimed top-level window is asked to close.
    if (event.type == SDL_QUIT) {
        for (const SdlEventHandler* handler : system.AllClaimedHandlers())
            (*handler)(event);
        for (Window* window : system.TopLevelWindows())
            if (system.ClaimedHandler(SDL_GetWindowID(window->sdl)) == nullptr)
                PostToWindow(window, WM_CLOSE, 0, 0);
        return;
    }

    // Event types not listed keep 0, an id SDL gives to no window.
    uint32_t windowId = 0;
    switch (event.type) {
    case SDL_WINDOWEVENT: windowId = event.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: windowId = event.key.windowID; break;
    case SDL_TEXTINPUT: windowId = event.text.windowID; break;
    case SDL_MOUSEMOTION: windowId = event.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: windowId = event.button.windowID; break;
    case SDL_MOUSEWHEEL: windowId = event.wheel.windowID; break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: windowId = event.drop.windowID; break;
    default: break;
    }
    if (const SdlEventHandler* handler = system.ClaimedHandler(windowId)) {
        // Copy: the handler may release its claim while it runs.
        const SdlEventHandler call = *handler;
        call(event);
        // The dropped string is freed here after the call, so a claiming handler must neither free
        // it nor keep the pointer.
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT)
            SDL_free(event.drop.file);
        return;
    }
    Window* topLevel = system.FindBySdlId(windowId);

    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (topLevel != nullptr)
            TranslateWindowEvent(topLevel, event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (topLevel == nullptr)
            break;
        const int vk = VirtualKey(event.key.keysym.sym);
        // Text typed with an unmapped key is not lost, as it arrives separately as SDL_TEXTINPUT.
        if (vk == 0)
            break;
        const bool down = event.type == SDL_KEYDOWN;
        // Win32 sends keys pressed with Alt, Alt itself and F10 as the SYS messages.
        const bool system_ =
            (event.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU || vk == VK_F10;
        const UINT message =
            down ? (system_ ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system_ ? WM_SYSKEYUP : WM_KEYUP);
        PostToWindow(KeyTarget(topLevel), message, static_cast<WPARAM>(vk), KeyLParam(event.key));
        break;
    }
    case SDL_TEXTINPUT: {
        if (topLevel == nullptr)
            break;
        Window* target = KeyTarget(topLevel);
        // UTF-8 to code points; the A functions carry Latin-1 as single bytes.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(event.text.text);
        while (*p != 0) {
            // The lead byte gives the number of bytes to follow. For é, C3 A9, one follows: C3
            // keeps its low five bits, 3, and (3 << 6) | 0x29 gives 0xE9.
            uint32_t code = *p;
            int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
            if (extra > 0)
                code &= 0x3Fu >> extra;
            ++p;
            // Stops at any byte that is not a continuation, including the final zero, so a cut-off
            // sequence cannot run past the end of the text.
            for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p)
                code = (code << 6) | (*p & 0x3F);
            // Characters beyond Latin-1, such as the euro sign at 0x20AC, are dropped without a
            // message.
            if (code < 0x100)
                PostToWindow(target, WM_CHAR, code, 1);
        }
        break;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (topLevel == nullptr)
            break;
        const bool motion = event.type == SDL_MOUSEMOTION;
        // Only the left button is passed on; motion goes through whatever is held.
        if (!motion && event.button.button != SDL_BUTTON_LEFT)
            break;
        int x = motion ? event.motion.x : event.button.x;
        int y = motion ? event.motion.y : event.button.y;
        // HitTest rewrites x and y, so the message carries coordinates of the target's client area
        // and not of the top-level window.
        Window* target = HitTest(topLevel, x, y);
        // SDL counts the clicks of a quick series: the second of each pair is a double.
        const bool doubleClick = event.type == SDL_MOUSEBUTTONDOWN && event.button.clicks >= 2 &&
                                 event.button.clicks % 2 == 0;
        const UINT message = motion                            ? WM_MOUSEMOVE
                             : event.type == SDL_MOUSEBUTTONUP ? WM_LBUTTONUP
                             : doubleClick                     ? WM_LBUTTONDBLCLK
                                                               : WM_LBUTTONDOWN;
        PostToWindow(target, message, 0, MAKELONG(x, y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (topLevel == nullptr || event.wheel.y == 0)
            break;
        // A flipped wheel reports the opposite sign, which is turned back here.
        const int notches =
            event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        int x = 0;
        int y = 0;
        // Win32 wheel messages carry screen coordinates, unlike the other mouse messages, so the
        // global pointer position is asked for.
        SDL_GetGlobalMouseState(&x, &y);
        // The wheel goes to the focus window, like keys, and not to the one under the pointer.
        // Each notch counts WHEEL_DELTA, signed, in the high word of wParam.
        PostToWindow(KeyTarget(topLevel), WM_MOUSEWHEEL,
                     MAKEWPARAM(0, static_cast<short>(notches * WHEEL_DELTA)), MAKELONG(x, y));
        break;
    }
    case SDL_DROPBEGIN:
        // A repeated begin keeps the files already gathered instead of starting a second list.
        if (PendingDrop(windowId) == nullptr)
            pendingDrops.emplace_back(windowId, std::vector<std::string>());
        break;
    case SDL_DROPFILE:
        // SDL hands the string over to the receiver, so it is copied and freed at once.
        if (event.drop.file != nullptr) {
            std::string file = event.drop.file;
            SDL_free(event.drop.file);
            // A file that comes without an open SDL_DROPBEGIN is posted as a drop of its own.
            if (std::vector<std::string>* pending = PendingDrop(windowId))
                pending->push_back(std::move(file));
            else
                PostDrop(topLevel, {std::move(file)});
        }
        break;
    // Dropped text is not delivered, but its string must still be freed.
    case SDL_DROPTEXT: SDL_free(event.drop.file); break;
    case SDL_DROPCOMPLETE:
        for (auto it = pendingDrops.begin(); it != pendingDrops.end(); ++it) {
            if (it->first != windowId)
                continue;
            // The list is moved out before erase destroys its entry. The loop must end after that,
            // as erase leaves the iterator invalid.
            std::vector<std::string> files = std::move(it->second);
            pendingDrops.erase(it);
            PostDrop(topLevel, std::move(files));
            break;
        }
        break;
    default: break;
    }
}

void EventTranslator::Pump()
{
    // Without SDL, or on a thread other than SDL's, this does nothing; SDL events must be polled
    // on the thread that started video.
    if (!WindowSystem::EnsureSdl() || !MessageQueue::IsSdlThread())
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        Translate(event);
    // Runs once for each pump after the queue is empty, even if no event came.
    CursorTracker::Update();
}

}  // namespace lw
