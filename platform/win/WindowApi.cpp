// The Win32 window functions over the window registry.
#include "CursorTracker.h"
#include "EventTranslator.h"
#include "LastError.h"
#include "NativeWindowSystem.h"
#include "WindowSystem.h"

#include <lumor/WinHooks.h>

#include <algorithm>
#include <cstring>

using lw::Window;
using lw::WindowSystem;

namespace {

// The outer size given for CW_USEDEFAULT, frame included. With a caption and a thick frame, 640 by
// 480 leaves a client area of 632 by 453.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int GWL_EXSTYLE_ = -20;
constexpr int GWLP_ID_ = -12;
constexpr int GWLP_WNDPROC_ = -4;

// For calls that must report a bad handle: a miss sets the last error, so the caller only has to
// return its failure value. The pointer holds only until a window procedure runs, since that may
// destroy the window.
Window* Lookup(HWND handle)
{
    Window* window = WindowSystem::Get().Find(handle);
    if (window == nullptr)
        SetLastError(lw::kErrorInvalidWindowHandle);
    return window;
}

// Unlike Lookup, leaves the last error alone, so it suits checks between two messages where a
// vanished window is no error.
bool Alive(HWND handle)
{
    return WindowSystem::Get().Find(handle) != nullptr;
}

// The rectangle is in client coordinates, so left and top are 0 and right and bottom are the size.
// A window smaller than its frame gets an empty client area, not a negative one.
RECT ClientRectOf(const Window* window)
{
    if (window->messageOnly)
        return RECT{0, 0, 0, 0};
    const lw::FrameInsets insets = lw::InsetsForStyle(window->style, window->IsChild());
    const LONG width = std::max(0, window->width - insets.left - insets.right);
    const LONG height = std::max(0, window->height - insets.top - insets.bottom);
    return RECT{0, 0, width, height};
}

// Puts the rectangle of a top-level window onto its SDL window, whose size is the
// client size.
void ApplyToSdl(Window* window, bool move, bool size)
{
    // Children and message-only windows have no SDL window, and an adopted one belongs to somebody
    // else, so its place and size are left alone.
    if (window->sdl == nullptr || !window->ownsSdl)
        return;
    const lw::FrameInsets insets = lw::InsetsForStyle(window->style, false);
    if (size) {
        const RECT client = ClientRectOf(window);
        // The client area may be 0 wide or high, but SDL takes no size below 1.
        SDL_SetWindowSize(window->sdl, std::max<LONG>(1, client.right),
                          std::max<LONG>(1, client.bottom));
    }
    // SDL is given the position of the client area, so the frame is added: with a thick frame and
    // caption, a window at (100, 100) goes to (104, 123).
    if (move)
        SDL_SetWindowPosition(window->sdl, window->x + insets.left, window->y + insets.top);
}

// Keeps the visible flag, the WS_VISIBLE bit and the SDL window in step. It sends no message, so a
// caller that owes the window WM_SHOWWINDOW sends it afterwards.
void Show(Window* window, bool visible)
{
    window->visible = visible;
    if (visible)
        window->style |= WS_VISIBLE;
    else
        window->style &= ~WS_VISIBLE;
    if (window->sdl != nullptr && window->ownsSdl) {
        if (visible)
            SDL_ShowWindow(window->sdl);
        else
            SDL_HideWindow(window->sdl);
    }
    // What was drawn before hiding is not relied on, so each showing asks for a paint.
    if (visible)
        window->needsPaint = true;
}

}  // namespace

// A class needs a real name string, not an integer atom, and a procedure. The same name under the
// same instance, whatever its case, is refused as a duplicate.
ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) ||
        wc->lpfnWndProc == nullptr) {
        SetLastError(lw::kErrorInvalidParameter);
        return 0;
    }
    lw::WindowClass cls;
    cls.name = wc->lpszClassName;
    cls.instance = wc->hInstance;
    cls.proc = wc->lpfnWndProc;
    cls.style = wc->style;
    cls.cursor = wc->hCursor;
    if (!WindowSystem::Get().RegisterClass(cls)) {
        SetLastError(lw::kErrorClassAlreadyExists);
        return 0;
    }
    // An atom is only ever compared with zero by our callers.
    static ATOM nextAtom = 0xC000;
    const ATOM atom = nextAtom;
    // Atoms run from 0xC000 to 0xFFFF and then start over. Wrapping by hand keeps the 16-bit value
    // from reaching 0, which means failure.
    nextAtom = nextAtom == 0xFFFF ? 0xC000 : static_cast<ATOM>(nextAtom + 1);
    return atom;
}

// An unknown class, a null name and an atom all give the same error. Windows already made from the
// class keep running, because each holds its own procedure pointer.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
    if (className == nullptr || IS_INTRESOURCE(className) ||
        !WindowSystem::Get().UnregisterClass(className, instance)) {
        SetLastError(lw::kErrorClassDoesNotExist);
        return FALSE;
    }
    return TRUE;
}

// Checks the class and parent, makes the window hidden, sends WM_CREATE, and only then shows it.
// Procedures run in the middle and may destroy the window, so from there on the handle, not the
// pointer, is what counts.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param)
{
    WindowSystem& system = WindowSystem::Get();
    if (className == nullptr || IS_INTRESOURCE(className)) {
        SetLastError(lw::kErrorCannotFindWndClass);
        return nullptr;
    }
    const lw::WindowClass* cls = system.FindClass(className, instance);
    if (cls == nullptr) {
        SetLastError(lw::kErrorCannotFindWndClass);
        return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window, so it must not reach Lookup, which would fail it
    // as an invalid handle.
    const bool messageOnly = parent == HWND_MESSAGE;
    Window* parentWindow = nullptr;
    if (parent != nullptr && !messageOnly) {
        parentWindow = Lookup(parent);
        if (parentWindow == nullptr)
            return nullptr;
    }
    if ((style & WS_CHILD) && parentWindow == nullptr && !messageOnly) {
        SetLastError(lw::kErrorInvalidParameter);  // Win32: a child needs a parent
        return nullptr;
    }

    lw::WindowDesc desc;
    desc.className = cls->name;
    desc.proc = cls->proc;
    desc.instance = instance;
    desc.style = style & ~WS_VISIBLE;  // shown below, after WM_CREATE
    desc.exStyle = exStyle;
    desc.messageOnly = messageOnly;
    desc.text = title != nullptr ? title : "";
    // The menu argument has two meanings on Win32: for a child it carries the control id. The
    // parent argument splits likewise, into a real parent for a child and an owner for other
    // windows.
    if (style & WS_CHILD) {
        desc.parent = parentWindow;
        desc.id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
    } else {
        desc.owner = parentWindow;
    }
    // Only x and width are tested for the default, and each decides for its partner: with x at
    // CW_USEDEFAULT the y passed in is ignored, and with width so the height is. A child starts at
    // (0, 0), while a top-level window passes the marker on for SDL to place it.
    const bool defaultPos = x == CW_USEDEFAULT;
    const bool defaultSize = width == CW_USEDEFAULT;
    desc.x = defaultPos ? ((style & WS_CHILD) ? 0 : CW_USEDEFAULT) : x;
    desc.y = defaultPos ? 0 : y;
    desc.width = defaultSize ? kDefaultWidth : width;
    desc.height = defaultSize ? kDefaultHeight : height;

    Window* window = system.CreateWindowObject(desc);
    if (window == nullptr) {
        SetLastError(lw::kErrorNotEnoughMemory);
        return nullptr;
    }
    // Taken before the first message, because the window may be gone when the procedure returns.
    const HWND handle = window->handle;
    CREATESTRUCTA create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    // Position and size come from the finished window, so the procedure sees real numbers such as
    // 640 by 480 in place of CW_USEDEFAULT. The style below is the caller's own, with WS_VISIBLE
    // still in it.
    create.cx = window->width;
    create.cy = window->height;
    create.x = window->x;
    create.y = window->y;
    create.style = static_cast<LONG>(style);
    create.lpszName = title;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // Only -1 from WM_CREATE refuses the window. The procedure may already have destroyed it,
    // hence the lookup before destroying it here.
    if (lw::CallProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        if (Window* again = system.Find(handle))
            system.Destroy(again);
        SetLastError(lw::kErrorInvalidParameter);
        return nullptr;
    }
    window = system.Find(handle);
    if (window == nullptr)
        return nullptr;  // destroyed itself while being created
    if (style & WS_VISIBLE) {
        Show(window, true);
        lw::CallProc(window, WM_SHOWWINDOW, TRUE, 0);
    }
    // The WM_SHOWWINDOW handler may destroy the window too, and a dead handle must not be returned
    // as a success.
    return system.Find(handle) != nullptr ? handle : nullptr;
}

// Runs the whole teardown before returning, owned windows and children included. Called again from
// the window's own WM_DESTROY, it does nothing more and still returns TRUE.
BOOL DestroyWindow(HWND handle)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return FALSE;
    WindowSystem::Get().Destroy(window);
    return TRUE;
}

BOOL IsWindow(HWND handle)
{
    return Alive(handle) ? TRUE : FALSE;
}

// A child gives its parent, any other window its owner. Null can mean either no owner or a bad
// handle; only the latter sets the last error here.
HWND GetParent(HWND handle)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return nullptr;
    if (window->IsChild())
        return window->parent->handle;
    return window->owner != nullptr ? window->owner->handle : nullptr;
}

// WM_CLOSE destroys the window unless its procedure handles the message itself. A window whose
// procedure passes WM_CREATE here gets 0, which lets creation go on.
LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(handle); return 0;
    // Nonzero tells the sender that the background needs no further erasing.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        if (BeginPaint(handle, &paint) != nullptr)
            EndPaint(handle, &paint);
        return 0;
    }
    default: return 0;
    }
}

// Swaps one stored field and returns the old value. Changing the style only changes the stored
// bits: the SDL window is not touched, but later frame sizes are computed from the new bits.
LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        break;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(window->style);
        window->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE_:
        previous = static_cast<LONG_PTR>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_ID_:
        previous = window->id;
        window->id = static_cast<int>(value);
        break;
    case GWLP_WNDPROC_:
        previous = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        break;
    default: SetLastError(lw::kErrorInvalidParameter); return 0;
    }
    SetLastError(0);  // so a previous value of 0 can be told from a failure
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND handle, int index)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return 0;
    switch (index) {
    case GWLP_USERDATA: return window->userData;
    case GWL_STYLE: return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE_: return static_cast<LONG_PTR>(window->exStyle);
    case GWLP_ID_: return window->id;
    case GWLP_WNDPROC_: return reinterpret_cast<LONG_PTR>(window->proc);
    default: SetLastError(lw::kErrorInvalidParameter); return 0;
    }
}

BOOL GetClientRect(HWND handle, RECT* rect)
{
    Window* window = Lookup(handle);
    if (window == nullptr || rect == nullptr)
        return FALSE;
    *rect = ClientRectOf(window);
    return TRUE;
}

// A child's position is stored relative to its parent's client area, so the parent's client origin
// is added to get screen coordinates. For a child at (10, 20) in a parent whose client area starts
// at (104, 123), left and top are 114 and 143.
BOOL GetWindowRect(HWND handle, RECT* rect)
{
    Window* window = Lookup(handle);
    if (window == nullptr || rect == nullptr)
        return FALSE;
    if (window->messageOnly) {
        *rect = RECT{0, 0, 0, 0};
        return TRUE;
    }
    LONG left = window->x;
    LONG top = window->y;
    if (window->IsChild()) {
        const POINT origin = WindowSystem::Get().ClientOrigin(window->parent);
        left += origin.x;
        top += origin.y;
    }
    *rect = RECT{left, top, left + window->width, top + window->height};
    return TRUE;
}

// Offers the new placement to the procedure, stores what comes back, applies it to SDL, and then
// reports it. The window is checked again after each message before it is used.
BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    WindowSystem& system = WindowSystem::Get();
    Window* window = Lookup(handle);
    if (window == nullptr)
        return FALSE;
    WINDOWPOS pos{handle, insertAfter, x, y, width, height, flags};
    // Whatever the flags exclude is filled with the current values, so the procedure sees a
    // complete rectangle and the assignments below change nothing for that part.
    if (flags & SWP_NOMOVE) {
        pos.x = window->x;
        pos.y = window->y;
    }
    if (flags & SWP_NOSIZE) {
        pos.cx = window->width;
        pos.cy = window->height;
    }
    lw::CallProc(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    window = system.Find(handle);
    if (window == nullptr)
        return FALSE;
    // The procedure may have changed the pending position.
    const bool moved = !(pos.flags & SWP_NOMOVE) && (pos.x != window->x || pos.y != window->y);
    // Compared with the old rectangle, so this must come before the fields are overwritten. SDL is
    // then called only for a real change.
    const bool sized =
        !(pos.flags & SWP_NOSIZE) && (pos.cx != window->width || pos.cy != window->height);
    window->x = pos.x;
    window->y = pos.y;
    window->width = std::max(0, pos.cx);
    window->height = std::max(0, pos.cy);
    ApplyToSdl(window, moved, sized);
    if ((pos.flags & SWP_SHOWWINDOW) && !window->visible)
        Show(window, true);

    lw::CallProc(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // WM_MOVE follows whenever moving was allowed, even to the same place. It carries the client
    // origin, not the window corner, relative to the parent's client area for a child and to the
    // screen otherwise.
    if (!(pos.flags & SWP_NOMOVE) && Alive(handle)) {
        POINT origin = system.ClientOrigin(window);
        if (window->IsChild()) {
            const POINT parentOrigin = system.ClientOrigin(window->parent);
            origin.x -= parentOrigin.x;
            origin.y -= parentOrigin.y;
        }
        lw::CallProc(window, WM_MOVE, 0, MAKELONG(origin.x, origin.y));
    }
    // WM_SIZE likewise comes even for an unchanged size, but only a real change asks for a
    // repaint.
    if (!(pos.flags & SWP_NOSIZE) && Alive(handle)) {
        const RECT client = ClientRectOf(window);
        lw::CallProc(window, WM_SIZE, 0, MAKELONG(client.right, client.bottom));
        if (sized)
            window->needsPaint = true;
    }
    return TRUE;
}

// Null text counts as empty. The text is stored for every window, while only an SDL window made
// here has its title changed.
BOOL SetWindowTextA(HWND handle, LPCSTR text)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return FALSE;
    window->text = text != nullptr ? text : "";
    if (window->sdl != nullptr && window->ownsSdl) {
        SDL_SetWindowTitle(window->sdl, window->text.c_str());
        lw::NativeWindowSystem::SetTitle(window->sdl, window->text);
    }
    return TRUE;
}

int GetWindowTextA(HWND handle, LPSTR text, int maxCount)
{
    Window* window = Lookup(handle);
    if (window == nullptr || text == nullptr || maxCount <= 0)
        return 0;
    // One byte is kept for the terminator: with maxCount 4, "Lumor" is cut to "Lum" and 3 is
    // returned. A maxCount of 1 gives an empty string.
    const size_t copied = std::min<size_t>(window->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, window->text.data(), copied);
    text[copied] = '\0';
    return static_cast<int>(copied);
}

// Every command but SW_HIDE simply shows the window. The result is the visibility before the call,
// not success, and without a change no message is sent.
BOOL ShowWindow(HWND handle, int command)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return FALSE;
    const bool previous = window->visible;
    const bool visible = command != SW_HIDE;
    if (visible != previous) {
        Show(window, visible);
        lw::CallProc(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    }
    return previous ? TRUE : FALSE;
}

// A window counts as visible only if all its parents are too; owners are not asked.
BOOL IsWindowVisible(HWND handle)
{
    const Window* window = WindowSystem::Get().Find(handle);
    for (; window != nullptr; window = window->IsChild() ? window->parent : nullptr)
        if (!window->visible)
            return FALSE;
    // The loop also ends with null for an unknown handle, so the handle must still be proved
    // alive.
    return window == nullptr && handle != nullptr && Alive(handle) ? TRUE : FALSE;
}

// The old window hears of the loss before the focus moves, and the new one hears of the gain after
// it. Null takes the focus from everyone. The old focus is returned, and null also for a bad
// handle.
HWND SetFocus(HWND handle)
{
    WindowSystem& system = WindowSystem::Get();
    const HWND previous = system.focus;
    Window* window = nullptr;
    if (handle != nullptr) {
        window = Lookup(handle);
        if (window == nullptr)
            return nullptr;
    }
    if (handle == previous)
        return previous;
    // Found before WM_KILLFOCUS, whose handler may destroy the old window and with it the way to
    // its top-level window.
    const HWND previousTop = lw::TopLevelWindow(previous);
    if (Window* old = system.Find(previous))
        lw::CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
    if (handle == nullptr) {
        system.focus = nullptr;
        return previous;
    }
    // The WM_KILLFOCUS handler may have destroyed the target, which must then not become the
    // focus.
    if (!Alive(handle))
        return previous;
    system.focus = handle;
    // Raised only when the focus enters another top-level window; moving between children of one
    // window leaves the stacking alone.
    if (Window* top = system.Find(lw::TopLevelWindow(handle)))
        if (top->sdl != nullptr && top->handle != previousTop && top->visible)
            SDL_RaiseWindow(top->sdl);
    lw::CallProc(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus()
{
    WindowSystem& system = WindowSystem::Get();
    if (system.focus != nullptr && system.Find(system.focus) == nullptr)
        system.focus = nullptr;
    return system.focus;
}

// A child stands for its top-level window. Only the SDL window is raised; the focus kept in the
// registry is not changed here.
BOOL SetForegroundWindow(HWND handle)
{
    Window* window = Lookup(lw::TopLevelWindow(handle));
    if (window == nullptr)
        return FALSE;
    if (window->sdl != nullptr && window->visible)
        SDL_RaiseWindow(window->sdl);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    return lw::CursorTracker::Set(cursor);
}

// The rectangle is ignored and the whole window marked, so no partial update region exists. A null
// handle marks every window.
BOOL InvalidateRect(HWND handle, const RECT*, BOOL)
{
    WindowSystem& system = WindowSystem::Get();
    if (handle == nullptr) {
        for (Window* window : system.AllWindows())
            window->needsPaint = true;
        return TRUE;
    }
    Window* window = Lookup(handle);
    if (window == nullptr)
        return FALSE;
    window->needsPaint = true;
    return TRUE;
}

// Calls the procedure directly, so the paint is done before this returns. A window with nothing
// pending, or a message-only one, is skipped.
BOOL UpdateWindow(HWND handle)
{
    Window* window = Lookup(handle);
    if (window == nullptr)
        return FALSE;
    if (window->needsPaint && !window->messageOnly)
        lw::CallProc(window, WM_PAINT, 0, 0);
    return TRUE;
}
