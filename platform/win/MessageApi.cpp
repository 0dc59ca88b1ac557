// The Win32 message functions: sending, posting and the per-thread message loop.
#include "EventTranslator.h"
#include "LastError.h"
#include "MessageQueue.h"
#include "WindowSystem.h"

#include <chrono>
#include <thread>

using lw::MessageQueue;
using lw::Window;
using lw::WindowSystem;

namespace {

// As a window filter, -1 asks for messages that belong to no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Win32 makes WM_PAINT only when nothing is posted. Unlike Win32, taking it out of the
// queue counts as validating: a loop that drains the queue without dispatching (or a
// procedure that never calls BeginPaint) gets one paint per invalidation instead of
// spinning forever.
bool NextPaint(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    // A paint has a window, so it can't match this filter.
    if (filter == kThreadMessagesOnly)
        return false;
    // A range of 0 to 0 means no range; otherwise WM_PAINT (15) must lie inside it, so a filter
    // for key messages from 256 up holds paints back.
    if (!(filterMin == 0 && filterMax == 0) && (WM_PAINT < filterMin || WM_PAINT > filterMax))
        return false;
    MessageQueue* queue = &MessageQueue::ForThisThread();
    for (Window* window : WindowSystem::Get().AllWindows()) {
        // Only the thread whose queue the window uses may get its paint; a hidden window keeps its
        // flag and is painted once shown.
        if (!window->needsPaint || window->messageOnly || window->queue != queue ||
            IsWindowVisible(window->handle) == FALSE)
            continue;
        if (filter != nullptr && filter != window->handle)
            continue;
        // A peek without removal leaves the flag set, so the next call reports the same paint
        // again.
        if (remove)
            window->needsPaint = false;
        *msg = MSG{};
        msg->hwnd = window->handle;
        msg->message = WM_PAINT;
        msg->time = timeGetTime();
        return true;
    }
    return false;
}

}  // namespace

// Bypasses the queue: the procedure runs inside this call, and its result is returned.
LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = WindowSystem::Get().Find(handle);
    if (window == nullptr) {
        SetLastError(lw::kErrorInvalidWindowHandle);
        return 0;
    }
    return lw::CallProc(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // With no window to name an owner, the message goes to the caller's own queue.
    // DispatchMessageA ignores it, so the loop must handle it itself.
    if (handle == nullptr) {
        MSG msg{};
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        msg.time = timeGetTime();
        MessageQueue::ForThisThread().Post(msg);
        return TRUE;
    }
    Window* window = WindowSystem::Get().Find(handle);
    if (window == nullptr) {
        SetLastError(lw::kErrorInvalidWindowHandle);
        return FALSE;
    }
    lw::PostToWindow(window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    MSG msg{};
    msg.message = WM_QUIT;
    // Widening through intptr_t keeps the sign: -1 fills all the bits and reads back as -1 when
    // cast to int.
    msg.wParam = static_cast<WPARAM>(static_cast<intptr_t>(exitCode));
    msg.time = timeGetTime();
    MessageQueue::ForThisThread().Post(msg);
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr)
        return FALSE;
    // Pump first, so input already waiting in SDL can be found by the Take below.
    lw::EventTranslator::Pump();
    MessageQueue& queue = MessageQueue::ForThisThread();
    if (queue.Take(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0))
        return TRUE;
    // Reached only when no queued message matches the same filters, so paints yield to those.
    return NextPaint(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                        : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr)
        return -1;
    // Checked before the loop, since waiting for messages of an unknown window might never end.
    if (window != nullptr && window != kThreadMessagesOnly &&
        WindowSystem::Get().Find(window) == nullptr) {
        SetLastError(lw::kErrorInvalidWindowHandle);
        return -1;
    }
    for (;;) {
        if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // The null event leaves SDL's queue untouched for the next Pump. Input ends the wait
        // early, while the 10 ms limit bounds the delay for messages posted by other threads.
        // Threads other than SDL's poll every 2 ms instead.
        if (MessageQueue::IsSdlThread())
            SDL_WaitEventTimeout(nullptr, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    // WM_CHAR comes from SDL's text input already; only say whether this was a key.
    if (msg == nullptr)
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return TRUE;
    default: return FALSE;
    }
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    Window* window = WindowSystem::Get().Find(msg->hwnd);
    if (window == nullptr) {
        SetLastError(lw::kErrorInvalidWindowHandle);
        return 0;
    }
    return lw::CallProc(window, msg->message, msg->wParam, msg->lParam);
}
