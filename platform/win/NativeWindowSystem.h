// Internal to lumor_win: what the platform asks of the native window system beyond
// what SDL does, where it is built with it (X11).
#pragma once

#include <SDL.h>

#include <string>

namespace lw {

class NativeWindowSystem {
public:
    // Makes `window`, not yet shown, a modal dialog: transient for `parent` (may be
    // null), of the dialog type, asking to be moved and closed but not minimized,
    // maximized or resized (window managers differ in how far they follow).
    static void MarkAsDialog(SDL_Window* window, SDL_Window* parent);
    // Once SDL's video is up: a lost connection to the display ends the process with one
    // line and status 1, rather than Xlib's exit, after which SDL's clean-up would wait
    // on the dead connection for ever.
    static void EndOnLostDisplay();
    // Titles `window` with UTF-8 `title` in a form every X client reads: WM_NAME as STRING
    // or COMPOUND_TEXT, _NET_WM_NAME as UTF8_STRING. Call after SDL sets the title, whose
    // WM_NAME has the locale's own encoding, which clients in another locale cannot read.
    static void SetTitle(SDL_Window* window, const std::string& title);
    // Whether the windows stacked above `window` cover all of it, as the X server stacks
    // them; false where that cannot be told (another window system, a window gone).
    // Asks the server a few questions a window: call it a few times a second, not more.
    static bool IsCovered(SDL_Window* window);
};

}  // namespace lw
