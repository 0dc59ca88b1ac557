/*
 * Turns a virtual key into a focus move or a call back into the dialog box. KeyDown asks GetFocus
 * for the focused control each time, as no focus is stored here, then chooses by key and control
 * kind. Tab goes through TabStops and MoveFocus, an arrow on a radio button through
 * MoveInRadioGroup, and an arrow on a trackbar becomes a MoveSlider call.
 */
#include "DialogKeyboard.h"

#include "DialogBox.h"

#include <algorithm>

namespace lw {

std::vector<DialogControl*> DialogKeyboard::TabStops() const
{
    std::vector<DialogControl*> stops;
    for (size_t i = 0; i < box_.Controls().size(); ++i) {
        DialogControl* control = box_.Controls()[i].get();
        if (!control->IsInteractive() || !box_.IsVisible(*control))
            continue;
        if (control->kind == ControlKind::AutoRadioButton) {
            // A radio group is one stop: its checked button, else its first.
            bool seen = false;
            // The first visible button of a group claims its stop; later ones find a radio stop
            // with the same groupStart and are skipped.
            for (const DialogControl* stop : stops) {
                seen = seen || (stop->kind == ControlKind::AutoRadioButton &&
                                stop->groupStart == control->groupStart);
            }
            if (seen)
                continue;
            // Without a visible checked button, the first visible one stands for the group.
            // WS_TABSTOP is not consulted for radio buttons.
            DialogControl* pick = control;
            for (const auto& other : box_.Controls()) {
                if (other->kind == ControlKind::AutoRadioButton &&
                    other->groupStart == control->groupStart && other->check == BST_CHECKED &&
                    box_.IsVisible(*other)) {
                    pick = other.get();
                    break;
                }
            }
            stops.push_back(pick);
        } else if ((control->style & WS_TABSTOP) != 0) {
            stops.push_back(control);
        }
    }
    return stops;
}

DialogControl* DialogKeyboard::FocusedControl() const
{
    const HWND focus = GetFocus();
    if (focus == nullptr)
        return nullptr;
    for (const auto& control : box_.Controls()) {
        if (control->handle == focus)
            return control.get();
    }
    return nullptr;
}

void DialogKeyboard::Focus(DialogControl* control)
{
    if (control == nullptr || !box_.IsVisible(*control))
        return;
    SetFocus(control->handle);
    box_.Invalidate();
}

void DialogKeyboard::MoveFocus(bool backwards)
{
    const std::vector<DialogControl*> stops = TabStops();
    if (stops.empty())
        return;
    const DialogControl* focused = FocusedControl();
    // Stays -1 when the focus is on none of the stops; Tab then starts at the first stop and
    // Shift-Tab at the last.
    int current = -1;
    for (size_t i = 0; i < stops.size() && focused != nullptr; ++i) {
        // The focused radio button may not be the one TabStops picked, so a stop of the same group
        // counts as the current place too.
        const bool sameGroup = focused->kind == ControlKind::AutoRadioButton &&
                               stops[i]->kind == ControlKind::AutoRadioButton &&
                               stops[i]->groupStart == focused->groupStart;
        if (stops[i] == focused || sameGroup)
            current = static_cast<int>(i);
    }
    const int count = static_cast<int>(stops.size());
    int next = 0;
    if (current < 0) {
        next = backwards ? count - 1 : 0;
    } else {
        // Adding count - 1 steps back without a negative remainder: with 4 stops, 0 goes to (0 +
        // 3) % 4 = 3.
        next = (current + (backwards ? count - 1 : 1)) % count;
    }
    Focus(stops[static_cast<size_t>(next)]);
}

void DialogKeyboard::MoveInRadioGroup(DialogControl& control, int step)
{
    std::vector<DialogControl*> group;
    for (const auto& other : box_.Controls()) {
        if (other->kind == ControlKind::AutoRadioButton &&
            other->groupStart == control.groupStart && box_.IsVisible(*other)) {
            group.push_back(other.get());
        }
    }
    const auto it = std::find(group.begin(), group.end(), &control);
    if (it == group.end())
        return;
    const int count = static_cast<int>(group.size());
    const int index = static_cast<int>(it - group.begin());
    // Wraps at both ends: with 3 buttons, index 0 and step -1 give (0 - 1 + 3) % 3 = 2.
    DialogControl* next = group[static_cast<size_t>((index + step % count + count) % count)];
    Focus(next);
    box_.Activate(*next);
}

void DialogKeyboard::KeyDown(int virtualKey, bool shift)
{
    DialogControl* focused = FocusedControl();
    box_.Invalidate();
    switch (virtualKey) {
    case VK_TAB: MoveFocus(shift); break;
    case VK_RETURN:
        if (focused != nullptr && focused->kind == ControlKind::PushButton &&
            box_.IsVisible(*focused)) {
            box_.Activate(*focused);
        } else {
            // A focused check box, radio button or trackbar ends up here as well, so Return on it
            // sends IDOK.
            box_.SendCommand(IDOK);
        }
        break;
    case VK_ESCAPE: box_.SendCommand(IDCANCEL); break;
    case VK_SPACE:
        if (focused != nullptr && focused->IsButtonLike() && box_.IsVisible(*focused))
            box_.Activate(*focused);
        break;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END: {
        if (focused == nullptr || !box_.IsVisible(*focused))
            break;
        const bool forward = virtualKey == VK_RIGHT || virtualKey == VK_DOWN;
        if (focused->kind == ControlKind::Trackbar) {
            // A fifth of the range, 20 for 0 to 100, but at least 1 so that a short range still
            // moves. The sums below are not clamped here: position 95 plus 20 asks for 115.
            const int page = std::max(1, (focused->rangeMax - focused->rangeMin) / 5);
            switch (virtualKey) {
            case VK_PRIOR: box_.MoveSlider(*focused, focused->pos - page, kPageUp); break;
            case VK_NEXT: box_.MoveSlider(*focused, focused->pos + page, kPageDown); break;
            case VK_HOME: box_.MoveSlider(*focused, focused->rangeMin, kTop); break;
            case VK_END: box_.MoveSlider(*focused, focused->rangeMax, kBottom); break;
            default:
                box_.MoveSlider(*focused, focused->pos + (forward ? 1 : -1),
                                forward ? kLineDown : kLineUp);
                break;
            }
        } else if (focused->kind == ControlKind::AutoRadioButton && virtualKey <= VK_DOWN &&
                   virtualKey >= VK_LEFT) {
            // The four arrow codes are consecutive from VK_LEFT to VK_DOWN, so the range test
            // keeps paging, Home and End away from radio groups.
            MoveInRadioGroup(*focused, forward ? 1 : -1);
        }
        break;
    }
    default: break;
    }
}

}  // namespace lw
