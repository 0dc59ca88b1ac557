// What the windowing platform offers beyond the Win32 shape: the controls a host
// and the tests need (headless mode, a hand-driven clock, the message-box record,
// scripted dialogs) and the registration of embedded resources.
#pragma once

#include <lumor/Win.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lw {

// --- Display ---------------------------------------------------------------------
// Headless means no display: SDL's offscreen (or dummy) video driver. Windows and GL
// contexts still exist; message boxes go to stderr and the record, never block.
// Decided at first use from SDL_VIDEODRIVER; SetHeadless(true) before any window
// selects the offscreen driver itself.
void SetHeadless(bool headless);
bool IsHeadless();

// The SDL_Window* behind a window's top-level ancestor, as an opaque pointer (for the
// drawing platform), or nullptr for a message-only window or a bad handle.
void* NativeWindow(HWND window);
// Top-level window that owns the native window of `window` (itself when top-level).
HWND TopLevelWindow(HWND window);
// Full screen on the window's top-level SDL window (desktop mode); the host's F11.
// With a screen chosen (SetFullScreenScreen), the window goes there for full screen and
// back to where it stood when it leaves it.
bool SetFullScreen(HWND window, bool fullScreen);
bool IsFullScreen(HWND window);
// The screen full screen uses, numbered from 0 as MonitorFromPoint's are; -1 (the
// default) is the one the window is on. False, choosing nothing, when there is no such
// screen.
bool SetFullScreenScreen(int screen);
// The number of screens the display has (0 when the video system cannot start).
int ScreenCount();
// A top-level window's outer rectangle as the window manager frames it on the screen,
// which may differ from the platform's own frame (GetWindowRect); the client area's
// when the window manager does not say. False for a window that is not on the screen as
// a window: with no native window, hidden, minimized or full screen.
bool GetShownFrameRect(HWND window, RECT& rect);
// Whether any of the window's top-level window can be seen: false while it is minimized,
// unmapped (another desktop, or hidden) or covered whole by other windows, so a host can
// stop drawing what nobody sees.
// True for a handle that is no window's.
bool IsOnScreen(HWND window);

// --- Clock -----------------------------------------------------------------------
// A manual clock makes timeGetTime return exactly what the host set, so offline
// renders are reproducible. Arithmetic wraps at 2^32 like the real counter.
void UseManualClock(uint32_t startMs);
void UseRealClock();
bool IsManualClock();
void SetClock(uint32_t ms);
void AdvanceClock(uint32_t ms);

// --- Message boxes -----------------------------------------------------------------
struct MessageBoxEntry {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// Every message box shown since the last clear, in order (headless or not).
std::vector<MessageBoxEntry> MessageBoxLog();
void ClearMessageBoxLog();

// --- Embedded resources --------------------------------------------------------------
struct ResourceEntry {
    uint16_t type;  // 5 dialog template, 10 raw data
    uint16_t id;
    const void* data;
    uint32_t size;
};
// Called from a static initialiser of the module that holds `table`; the table is
// then found by that module's dlopen handle (matched through its link map).
void RegisterModuleResources(const ResourceEntry* table, size_t count);

// --- Scripted dialogs ----------------------------------------------------------------
// A headless dialog (or one under test) is driven by a script of user actions instead
// of input devices. Each step runs after the dialog has been shown and the previous
// step has been handled.
struct DialogAction {
    enum Kind {
        Key,        // `key` is a virtual-key code; `shift` for Shift-Tab
        Click,      // press the control `id` (button, radio button, check box)
        SetSlider,  // move slider `id` to `value`, as a drag would
        Close,      // the caption's close button
        Screenshot  // write the drawn dialog to `path` as PNG
    };
    Kind kind;
    int id = 0;
    int key = 0;
    bool shift = false;
    int value = 0;
    std::string path;
};
// The next DialogBoxParamA consumes the script; an empty script leaves the dialog
// interactive (headless dialogs with no script end as if closed).
void SetDialogScript(std::vector<DialogAction> script);

// A line of text drawn under the template's controls of an open dialog (empty: none).
void SetDialogNote(HWND dialog, const char* note);

// Called between frames while a modal dialog runs, so the host keeps rendering.
void SetModalIdleHook(std::function<void()> hook);
// The dialog opened last of those open, or null: the one the idle hook runs under.
HWND OpenDialog();

}  // namespace lw
