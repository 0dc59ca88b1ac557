// Where the player's frame window opens: the place kept from the last run while it is
// still on a screen, else centred on the screen that holds the pointer, shrunk in its
// proportions until it fits what panels leave of that screen.
#pragma once

#include <lumor/Win.h>

#include <optional>

namespace lumor {

struct WindowPlace {
    int x = 0;  // the outer corner, as the window manager frames the window
    int y = 0;
    int width = 0;  // the client area
    int height = 0;
};

class WindowPlacement {
public:
    // How far a frame reaches past the client area on each side.
    struct Frame {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // A client area of `width` by `height` and its frame, centred in `work`, shrunk in
    // proportion (never below 1 by 1) when the framed window would not fit in it.
    static WindowPlace Centred(int width, int height, const RECT& work, const Frame& frame);
    // Whether the framed window at `place` lies wholly within `screen`.
    static bool Fits(const WindowPlace& place, const RECT& screen, const Frame& frame);

    // On the display: `kept` when it fits the screen it is mostly on, else a window of
    // `width` by `height` centred on the pointer's screen.
    static WindowPlace Choose(const std::optional<WindowPlace>& kept, int width, int height,
                              const Frame& frame);
};

}  // namespace lumor
