// Internal to lumor_win: the state of one control of a dialog, kept behind the
// control's window (Window::moduleData), and the trackbar geometry that input and
// drawing share.
#pragma once

#include "DialogTemplate.h"

#include <lumor/Win.h>

namespace lw {

// Trackbar notification codes (low word of WM_HSCROLL's wParam).
constexpr WORD kLineUp = 0;
constexpr WORD kLineDown = 1;
constexpr WORD kPageUp = 2;
constexpr WORD kPageDown = 3;
constexpr WORD kThumbTrack = 5;
constexpr WORD kTop = 6;
constexpr WORD kBottom = 7;

struct DialogControl {
    bool IsInteractive() const
    {
        return kind != ControlKind::Static && kind != ControlKind::GroupBox;
    }
    bool IsButtonLike() const
    {
        return kind == ControlKind::PushButton || kind == ControlKind::AutoCheckBox ||
               kind == ControlKind::AutoRadioButton;
    }
    bool Contains(float px, float py) const
    {
        return px >= x && py >= y && px < x + width && py < y + height;
    }

    // Thumb size and the span its centre travels, in client pixels.
    float ThumbWidth() const;
    float TrackLeft() const;
    float TrackRight() const;
    float XForValue(int value) const;
    int ValueAtX(float px) const;

    // Win32 clamps the position into the range whenever either changes.
    void SetRangeMin(int value);
    void SetRangeMax(int value);
    void SetPos(int value);

    ControlKind kind = ControlKind::Static;
    int id = -1;
    DWORD style = 0;
    HWND handle = nullptr;
    size_t index = 0;       // template order
    size_t groupStart = 0;  // index of the first control of its group
    int x = 0;              // client pixels of the dialog
    int y = 0;
    int width = 0;
    int height = 0;

    // Trackbar: the Win32 defaults.
    int rangeMin = 0;
    int rangeMax = 100;
    int pos = 0;
    // Buttons.
    UINT check = BST_UNCHECKED;
};

}  // namespace lw
