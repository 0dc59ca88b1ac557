// The Win32 monitor functions and the pointer's position over SDL's displays.
#include "LastError.h"
#include "WindowSystem.h"

#include <lumor/Win.h>

#include <algorithm>
#include <cstdint>

namespace {

// Handles are display indexes plus one, so that no monitor is null.
HMONITOR HandleOf(int display)
{
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(display) + 1);
}

// Maps a handle back to its display index by undoing the plus one. Null, a value above the current
// display count, or SDL failing to start (count 0) gives -1, so a handle is checked against the
// displays present at each call.
int DisplayOf(HMONITOR monitor)
{
    const auto value = reinterpret_cast<uintptr_t>(monitor);
    const int count = lw::WindowSystem::EnsureSdl() ? SDL_GetNumVideoDisplays() : 0;
    if (value == 0 || value > static_cast<uintptr_t>(count))
        return -1;
    return static_cast<int>(value - 1);
}

RECT ToRect(const SDL_Rect& r)
{
    return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

// Shared area in pixels, widened to 64 bits before subtracting and multiplying. Rectangles that
// only touch give 0: spans 0..1920 and 1920..3840 have w = 0.
int64_t Overlap(const RECT& a, const RECT& b)
{
    const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from a rectangle to the nearest point of a display.
int64_t Distance(const RECT& r, const RECT& display)
{
    // Zero while the horizontal spans meet, otherwise the gap between them: for a display 0..1920
    // and r.left = 2000, dx is 80.
    const int64_t dx =
        std::max<int64_t>({0, int64_t{display.left} - r.right, int64_t{r.left} - display.right});
    const int64_t dy =
        std::max<int64_t>({0, int64_t{display.top} - r.bottom, int64_t{r.top} - display.bottom});
    return dx * dx + dy * dy;
}

// One pass tracks both the largest overlap and the nearest display; flags count only when nothing
// overlaps.
HMONITOR Choose(const RECT& r, DWORD flags)
{
    const int count = lw::WindowSystem::EnsureSdl() ? SDL_GetNumVideoDisplays() : 0;
    if (count <= 0)
        return nullptr;
    int best = -1;
    int64_t bestOverlap = 0;
    // Stays 0 if no display reports its bounds, so the nearest choice still yields a handle.
    int nearest = 0;
    int64_t nearestDistance = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        const RECT display = ToRect(bounds);
        // The strict comparison ignores zero overlap and keeps the lower index on a tie.
        if (const int64_t overlap = Overlap(r, display); overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
        if (const int64_t distance = Distance(r, display); distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (best >= 0)
        return HandleOf(best);
    switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY: return HandleOf(0);
    case MONITOR_DEFAULTTONEAREST: return HandleOf(nearest);
    default: return nullptr;
    }
}

}  // namespace

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr || !lw::WindowSystem::EnsureSdl()) {
        SetLastError(lw::kErrorInvalidParameter);
        return FALSE;
    }
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // One pixel wide and high, since an empty rectangle would overlap nothing. With displays
    // 0..1920 and 1920..3840, x = 1920 belongs to the second.
    const RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return Choose(r, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (rect == nullptr)
        return nullptr;
    return Choose(*rect, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info)
{
    const int display = DisplayOf(monitor);
    SDL_Rect bounds;
    SDL_Rect usable;
    // The order matters: info is tested before cbSize is read, and display before SDL gets it. The
    // caller must fill in cbSize first.
    if (info == nullptr || info->cbSize < sizeof(MONITORINFO) || display < 0 ||
        SDL_GetDisplayBounds(display, &bounds) != 0) {
        SetLastError(lw::kErrorInvalidParameter);
        return FALSE;
    }
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0)
        usable = bounds;
    info->rcMonitor = ToRect(bounds);
    info->rcWork = ToRect(usable);
    // Index 0 is also what Choose returns for MONITOR_DEFAULTTOPRIMARY; the two must agree.
    info->dwFlags = display == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
