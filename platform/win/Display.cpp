/*
 * Decides whether the program runs headless and maps window handles to their top-level SDL windows
 * for full-screen control. A choice made through SetHeadless is kept in forced_, and
 * ApplyVideoDriverChoice must turn it into an SDL hint before SDL video starts. The handle
 * functions first climb to the top-level window, so they also accept a child's handle.
 */
#include "Display.h"

#include "WindowSystem.h"

#include <lumor/WinHooks.h>

#include <cstdlib>
#include <cstring>

namespace lw {

int Display::forced_ = -1;

namespace {

bool IsHeadlessDriver(const char* name)
{
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

}  // namespace

void Display::ApplyVideoDriverChoice()
{
    // A headless driver already named in the environment, such as dummy, is kept.
    if (forced_ == 1 && !IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER")))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

void Display::SetHeadless(bool headless)
{
    forced_ = headless ? 1 : 0;
}

bool Display::IsHeadless()
{
    if (forced_ == 1)
        return true;
    // Once video runs, the driver SDL actually picked is asked. Before that there is none, so the
    // environment variable has to answer.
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
    // Asking for the present state succeeds without calling SDL.
    if (window->fullScreen == fullScreen)
        return true;
    if (SDL_SetWindowFullscreen(window->sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return false;
    window->fullScreen = fullScreen;
    return true;
}

bool IsFullScreen(HWND handle)
{
    Window* window = WindowSystem::Get().Find(TopLevelWindow(handle));
    return window != nullptr && window->fullScreen;
}

}  // namespace lw
