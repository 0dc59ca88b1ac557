// Internal to lumor_win: where the pointer shows. Win32 keeps one cursor per thread,
// set with SetCursor, and a window whose class has no cursor of its own shows it; a
// dialog, or a class with a cursor, shows its own. SDL shows or hides the pointer for
// all its windows at once, so the choice follows the window under the pointer: hidden
// over the full-screen output window that asked for it, shown over the dialog on top.
#pragma once

#include <lumor/Win.h>

namespace lw {

struct Window;

class CursorTracker {
public:
    // The thread's cursor; returns the previous one (the arrow at first).
    static HCURSOR Set(HCURSOR cursor);
    // Shows or hides SDL's pointer for the window under it; cheap when nothing changed.
    static void Update();

    // Whether the pointer shows over `window` (a top-level window), given the thread's
    // cursor.
    static bool ShowsPointer(const Window& window, HCURSOR threadCursor);
};

}  // namespace lw
