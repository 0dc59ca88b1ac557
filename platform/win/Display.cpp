/*
 * Keeps the choice between a real display and a headless run, and answers display questions about
 * windows by handle. The functions that take a window climb from any child handle to its top-level
 * window, because that is the one whose SDL window they ask or change. Full screen goes through a
 * remembered screen number, and the window's old position is saved for the way back. An unknown
 * handle gives null or false, except in IsOnScreen, which then answers true.
 */
#include "Display.h"

#include "NativeWindowSystem.h"
#include "WindowSystem.h"

#include <lumor/WinHooks.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lw {

int Display::forced_ = -1;

namespace {

// Screen that SetFullScreen moves a window to first; -1 leaves it on the screen it is on.
int fullScreenScreen = -1;

bool IsHeadlessDriver(const char* name)
{
    // The null test matters because getenv returns null for an unset variable.
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

}  // namespace

// A headless driver already named in the environment is kept, so "dummy" stays "dummy".
void Display::ApplyVideoDriverChoice()
{
    // A hint of normal priority loses to SDL_VIDEODRIVER in the environment, which would
    // send a headless run to a display it must not need.
    if (forced_ == 1 && !IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER")))
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
}

void Display::SetHeadless(bool headless)
{
    // Only records the choice; the driver is picked when ApplyVideoDriverChoice runs.
    forced_ = headless ? 1 : 0;
}

bool Display::IsHeadless()
{
    // A forced headless run wins, then the driver SDL is running, then the environment while video
    // has not started. A forced_ of 0 does not settle it: the driver is still asked.
    if (forced_ == 1)
        return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return IsHeadlessDriver(SDL_GetCurrentVideoDriver());
    return IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));
}

void SetHeadless(bool headless)
{
    Display::SetHeadless(headless);
}

bool IsHeadless()
{
    return Display::IsHeadless();
}

HWND TopLevelWindow(HWND handle)
{
    const WindowSystem& system = WindowSystem::Get();
    Window* window = system.Find(handle);
    while (window != nullptr && window->IsChild())
        window = window->parent;
    return window != nullptr ? window->handle : nullptr;
}

void* NativeWindow(HWND handle)
{
    Window* window = WindowSystem::Get().Find(TopLevelWindow(handle));
    return window != nullptr ? window->sdl : nullptr;
}

bool SetFullScreen(HWND handle, bool fullScreen)
{
    Window* window = WindowSystem::Get().Find(TopLevelWindow(handle));
    if (window == nullptr || window->sdl == nullptr)
        return false;
    // Already in the wanted state, so a changed screen number does not move a window that is full
    // screen.
    if (window->fullScreen == fullScreen)
        return true;
    SDL_Window* sdl = window->sdl;
    const int screen = fullScreenScreen;
    // The screen count is checked again here, since a display may have gone since
    // SetFullScreenScreen accepted the number.
    if (fullScreen && screen >= 0 && screen < SDL_GetNumVideoDisplays() &&
        SDL_GetWindowDisplayIndex(sdl) != screen) {
        // Desktop full screen covers the screen the window is on.
        SDL_GetWindowPosition(sdl, &window->windowedX, &window->windowedY);
        window->movedForFullScreen = true;
        SDL_SetWindowPosition(sdl, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen)),
                              static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen)));
    }
    if (SDL_SetWindowFullscreen(sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return false;
    window->fullScreen = fullScreen;
    // Only a window moved for full screen is put back; otherwise SDL restores the place itself.
    if (!fullScreen && window->movedForFullScreen) {
        window->movedForFullScreen = false;
        SDL_SetWindowPosition(sdl, window->windowedX, window->windowedY);
    }
    return true;
}

bool SetFullScreenScreen(int screen)
{
    // Without SDL the count is 0, so every screen from 0 up is refused, while a negative number
    // still resets the choice.
    if (screen >= ScreenCount())
        return false;
    fullScreenScreen = screen < 0 ? -1 : screen;
    return true;
}

int ScreenCount()
{
    return WindowSystem::EnsureSdl() ? std::max(0, SDL_GetNumVideoDisplays()) : 0;
}

bool GetShownFrameRect(HWND handle, RECT& rect)
{
    Window* window = WindowSystem::Get().Find(TopLevelWindow(handle));
    if (window == nullptr || window->sdl == nullptr || window->fullScreen)
        return false;
    // A rect is given only for a window shown in the normal way; on false, rect is left untouched.
    const Uint32 flags = SDL_GetWindowFlags(window->sdl);
    if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) != 0 ||
        (flags & SDL_WINDOW_SHOWN) == 0)
        return false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &width, &height);
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // SDL reports the client area, so the borders are added outside it. A 640x480 window at 100,50
    // with a top border of 30 and others of 4 gives 96,20,744,534.
    rect = RECT{x - left, y - top, x + width + right, y + height + bottom};
    return true;
}

bool IsFullScreen(HWND handle)
{
    Window* window = WindowSystem::Get().Find(TopLevelWindow(handle));
    return window != nullptr && window->fullScreen;
}

bool IsOnScreen(HWND handle)
{
    Window* window = WindowSystem::Get().Find(TopLevelWindow(handle));
    if (window == nullptr || window->sdl == nullptr)
        return true;  // nothing tells it is hidden
    if ((SDL_GetWindowFlags(window->sdl) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0)
        return false;
    // Covered by other windows: asked of the server four times a second, not each frame.
    static SDL_Window* asked = nullptr;
    // The answer is kept for one window only, so asking about another queries again. The unsigned
    // subtraction below stays right when the tick count wraps.
    static uint32_t askedAt = 0;
    static bool covered = false;
    const uint32_t now = SDL_GetTicks();
    if (window->sdl != asked || now - askedAt >= 250) {
        asked = window->sdl;
        askedAt = now;
        covered = NativeWindowSystem::IsCovered(window->sdl);
    }
    return !covered;
}

}  // namespace lw
