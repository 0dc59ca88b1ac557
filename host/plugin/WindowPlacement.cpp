#include "host/plugin/WindowPlacement.h"

#include <algorithm>
#include <cstdint>

namespace lumor {

WindowPlace WindowPlacement::Centred(int width, int height, const RECT& work, const Frame& frame)
{
    width = std::max(1, width);
    height = std::max(1, height);
    const int roomW = std::max(1, work.right - work.left - frame.left - frame.right);
    const int roomH = std::max(1, work.bottom - work.top - frame.top - frame.bottom);
    if (width > roomW || height > roomH) {
        // The tighter side sets the scale; products in 64 bits, as sizes reach 16384.
        if (int64_t{roomW} * height <= int64_t{roomH} * width) {
            height = static_cast<int>(std::max<int64_t>(1, int64_t{height} * roomW / width));
            width = roomW;
        } else {
            width = static_cast<int>(std::max<int64_t>(1, int64_t{width} * roomH / height));
            height = roomH;
        }
    }
    const int outerW = width + frame.left + frame.right;
    const int outerH = height + frame.top + frame.bottom;
    WindowPlace place;
    place.width = width;
    place.height = height;
    place.x = work.left + std::max(0, (work.right - work.left - outerW) / 2);
    place.y = work.top + std::max(0, (work.bottom - work.top - outerH) / 2);
    return place;
}

bool WindowPlacement::Fits(const WindowPlace& place, const RECT& screen, const Frame& frame)
{
    if (place.width <= 0 || place.height <= 0)
        return false;
    const int64_t right = int64_t{place.x} + frame.left + place.width + frame.right;
    const int64_t bottom = int64_t{place.y} + frame.top + place.height + frame.bottom;
    return place.x >= screen.left && place.y >= screen.top && right <= screen.right &&
           bottom <= screen.bottom;
}

WindowPlace WindowPlacement::Choose(const std::optional<WindowPlace>& kept, int width, int height,
                                    const Frame& frame)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (kept) {
        const int64_t right = int64_t{kept->x} + frame.left + kept->width + frame.right;
        const int64_t bottom = int64_t{kept->y} + frame.top + kept->height + frame.bottom;
        if (right <= INT32_MAX && bottom <= INT32_MAX) {
            const RECT outer{kept->x, kept->y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
            // The kept corner is the real frame's; its other sides are only estimated, so a
            // window left flush with the screen's right or bottom edge still comes back.
            if (GetMonitorInfoA(MonitorFromRect(&outer, MONITOR_DEFAULTTONULL), &info) &&
                Fits(*kept, info.rcMonitor, Frame{}))
                return *kept;
        }
    }
    POINT pointer{0, 0};
    GetCursorPos(&pointer);
    if (!GetMonitorInfoA(MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &info)) {
        // No screen to measure (a failing video system): the size asked for, at the corner.
        WindowPlace place;
        place.width = std::max(1, width);
        place.height = std::max(1, height);
        return place;
    }
    return Centred(width, height, info.rcWork, frame);
}

}  // namespace lumor
