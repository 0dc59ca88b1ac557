#include "NativeWindowSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if LUMOR_WIN_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// Valid UTF-8 with no control characters: file names and tags are anyone's bytes, and
// an X client may refuse a property that is not what its type says.
std::string CleanTitle(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned lead = *p;
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        uint32_t code = extra == 0   ? lead
                        : extra == 1 ? lead & 0x1F
                        : extra == 2 ? lead & 0x0F
                                     : lead & 0x07;
        bool ok = extra >= 0 && end - p > extra;
        for (int i = 1; ok && i <= extra; ++i) {
            ok = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are refused as well.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        ok = ok && code >= kLeast[extra] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!ok) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++p;
            continue;
        }
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            out += ' ';
        else
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(extra + 1));
        p += extra + 1;
    }
    return out;
}

// WM_NAME as STRING (Latin-1) when the title has only such characters, else COMPOUND_TEXT.
void SetWmName(Display* display, ::Window xwindow, const std::string& title)
{
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= 0 &&
        property.value != nullptr) {
        XSetWMName(display, xwindow, &property);
        XFree(property.value);
        return;
    }
    // No converter in this locale: Latin-1, '?' for the rest.
    std::string latin;
    for (size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 2 && lead <= 0xC3)
            latin += static_cast<char>(((lead & 0x03) << 6) | (title[i + 1] & 0x3F));
        else
            latin += length == 1 ? static_cast<char>(lead) : '?';
        i += length;
    }
    XChangeProperty(display, xwindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin.data()),
                    static_cast<int>(latin.size()));
}

struct Area {
    long x0, y0, x1, y1;  // [x0, x1) by [y0, y1)
};

// What is left of `pieces` once `cut` is taken out of each.
void Subtract(std::vector<Area>& pieces, const Area& cut)
{
    std::vector<Area> left;
    for (const Area& a : pieces) {
        if (cut.x1 <= a.x0 || cut.x0 >= a.x1 || cut.y1 <= a.y0 || cut.y0 >= a.y1) {
            left.push_back(a);
            continue;
        }
        if (cut.y0 > a.y0)
            left.push_back({a.x0, a.y0, a.x1, cut.y0});
        if (cut.y1 < a.y1)
            left.push_back({a.x0, cut.y1, a.x1, a.y1});
        const long top = std::max(a.y0, cut.y0);
        const long bottom = std::min(a.y1, cut.y1);
        if (cut.x0 > a.x0)
            left.push_back({a.x0, top, cut.x0, bottom});
        if (cut.x1 < a.x1)
            left.push_back({cut.x1, top, a.x1, bottom});
    }
    pieces = std::move(left);
}

// A window that goes between two questions is no error worth ending the process for.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

bool IsCoveredX11(Display* display, ::Window xwindow)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // The window manager's frame around it is what is stacked among the others.
    ::Window top = xwindow;
    for (;;) {
        if (!XQueryTree(display, top, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    XWindowAttributes own;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display, xwindow, &own) ||
        !XTranslateCoordinates(display, xwindow, root, 0, 0, &x, &y, &child))
        return false;
    std::vector<Area> uncovered = {{x, y, x + own.width, y + own.height}};
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return false;
    bool above = false;  // children come bottom first
    for (unsigned i = 0; i < count && !uncovered.empty(); ++i) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        XWindowAttributes other;
        // A window with an alpha channel may let the picture show through it.
        if (!above || !XGetWindowAttributes(display, children[i], &other) ||
            other.map_state != IsViewable || other.c_class != InputOutput || other.depth == 32)
            continue;
        const long border = 2L * other.border_width;
        Subtract(uncovered, {other.x, other.y, other.x + other.width + border,
                             other.y + other.height + border});
    }
    if (children)
        XFree(children);
    return uncovered.empty();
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

void NativeWindowSystem::SetTitle(SDL_Window* window, const std::string& title)
{
#if LUMOR_WIN_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    const std::string clean = CleanTitle(title);
    SetWmName(display, xwindow, clean);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, xwindow, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(clean.data()),
                    static_cast<int>(clean.size()));
    XFlush(display);
#else
    (void)window;
    (void)title;
#endif
}

bool NativeWindowSystem::IsCovered(SDL_Window* window)
{
#if LUMOR_WIN_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    XSync(display, False);
    auto* previous = XSetErrorHandler(IgnoreXError);
    const bool covered = IsCoveredX11(display, info.info.x11.window);
    XSync(display, False);
    XSetErrorHandler(previous);
    return covered;
#else
    (void)window;
    return false;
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
