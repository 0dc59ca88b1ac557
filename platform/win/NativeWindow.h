// Internal to lumor_win: what the window manager is told about a window beyond what SDL
// says, through the native window system where the platform is built with it (X11).
#pragma once

#include <SDL.h>

namespace lw {

class NativeWindow {
public:
    // Makes `window`, not yet shown, a modal dialog: transient for `parent` (may be
    // null), of the dialog type, asking to be moved and closed but not minimized,
    // maximized or resized (window managers differ in how far they follow).
    static void MarkAsDialog(SDL_Window* window, SDL_Window* parent);
};

}  // namespace lw
