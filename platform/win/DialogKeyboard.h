// Internal to lumor_win: the focus and keyboard rules of a dialog, as a desktop dialog
// keeps them: Tab and Shift-Tab visit the tab stops in template order with a radio
// group as one stop, the arrows move within a radio group or a slider, Return presses
// the focused push button or OK, Escape is Cancel, Space presses the focused button.
#pragma once

#include "DialogControl.h"

#include <vector>

namespace lw {

class DialogBox;

class DialogKeyboard {
public:
    explicit DialogKeyboard(DialogBox& box) : box_(box) {}

    // The controls Tab visits, in order; a radio group stands there by its checked
    // button, else its first.
    std::vector<DialogControl*> TabStops() const;
    // The dialog's control that has the keyboard focus, or nullptr.
    DialogControl* FocusedControl() const;
    void Focus(DialogControl* control);
    void KeyDown(int virtualKey, bool shift);

private:
    void MoveFocus(bool backwards);
    void MoveInRadioGroup(DialogControl& control, int step);

    DialogBox& box_;
};

}  // namespace lw
