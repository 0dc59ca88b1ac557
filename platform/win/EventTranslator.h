// Internal to lumor_win: turns SDL events into window messages.
#pragma once

#include <lumor/Win.h>

#include <SDL.h>

namespace lw {

struct Window;

class EventTranslator {
public:
    // Drains SDL's event queue into the window messages of the calling thread's
    // windows (only on the thread that runs SDL's video; elsewhere nothing to do).
    static void Pump();
    static void Translate(const SDL_Event& event);

    // Win32 virtual-key code of an SDL key, 0 when it has none.
    static int VirtualKey(SDL_Keycode key);
    // Win32 key-message lParam: repeat count 1, scan code, extended bit, context bit
    // (Alt held), previous state and transition.
    static LPARAM KeyLParam(const SDL_KeyboardEvent& key);
    // The window a key goes to: the focus when it lies in `topLevel`, else `topLevel`.
    static Window* KeyTarget(Window* topLevel);
};

// Posts to the queue of the thread that owns the window, stamped like a Win32 message.
void PostToWindow(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED with the window's rectangle.
void NotifyPositionChanged(Window* window, UINT flags);

}  // namespace lw
