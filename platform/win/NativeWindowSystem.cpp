#include "NativeWindowSystem.h"

#include <cstdio>
#include <cstring>

#if LUMOR_WIN_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
#endif

namespace lw {
namespace {

#if LUMOR_WIN_X11
// The Motif hints that window managers still read for a window's buttons and functions.
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncClose = 1L << 5;
constexpr long kMwmDecorBorder = 1L << 1;
constexpr long kMwmDecorTitle = 1L << 3;
constexpr long kMwmDecorMenu = 1L << 4;

void MarkAsDialogX11(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    // Read when the window is mapped, so set before it is shown.
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, xwindow, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    // Modal: the window manager keeps it above its parent and the focus in it.
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(display, xwindow, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&modal), 1);
    const long hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove | kMwmFuncClose,
                           kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu, 0, 0};
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, xwindow, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
    XFlush(display);
}

int LostDisplay(Display*)
{
    std::fflush(nullptr);
    static const char kLine[] = "lumor: the connection to the display was lost\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(1);
}
#endif

}  // namespace

void NativeWindowSystem::MarkAsDialog(SDL_Window* window, SDL_Window* parent)
{
    if (window == nullptr)
        return;
    // WM_TRANSIENT_FOR on X11: the window manager keeps it above its parent, full
    // screen or not, and gives it no taskbar entry of its own.
    if (parent != nullptr && parent != window)
        SDL_SetWindowModalFor(window, parent);
#if LUMOR_WIN_X11
    MarkAsDialogX11(window);
#endif
}

void NativeWindowSystem::EndOnLostDisplay()
{
#if LUMOR_WIN_X11
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        XSetIOErrorHandler(LostDisplay);
#endif
}

}  // namespace lw
