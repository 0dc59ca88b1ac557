/*
 * Gives tests a private X server with a window manager, starts programs on it, and drives and
 * watches them over one Xlib connection. Construction goes in a fixed order: scratch folder, Xvfb,
 * the connection in display_, then openbox, which needs the display's name. Input goes in through
 * XTEST or as requests to the window manager; results come back as window properties, screen
 * pixels and the pointer's image. Programs react in their own time, so an action is followed by
 * polling with WaitUntil. A null display_ marks a session without a server, on which calls that
 * talk to the server do nothing or return empty values. X11Player holds one child's pid and gives
 * it up once.
 */
#include "X11Session.h"
#include "support/ChildProcess.h"

#include "host/video/PngWriter.h"

// gtest before Xlib, whose macros (None, Bool, Status) would break its templates.
#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Xlib's default handler exits the process on any error; a window that closes while a
// test reads its properties is an ordinary event here.
int IgnoreXError(Display*, XErrorEvent*)
{
    // Xlib ignores this value; the failed request shows in its own return status, which the
    // callers check.
    return 0;
}

// Tries each PATH entry in turn. For "/usr/bin:/bin" the entries are cut at 0 to 8 and 9 to 13,
// then start is 14, past the size of 13, and the loop ends. A last entry has no colon, so find
// gives npos and min turns it into the end of the string.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        const fs::path candidate = fs::path(rest.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The environment with `name` set to `value`, for execve.
std::vector<std::string>
EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& vars)
{
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that `vars` names are dropped rather than followed by a second one:
        // execve passes duplicates on as they are, and which one the program then reads is up to
        // its getenv.
        if (std::none_of(vars.begin(), vars.end(), [&](const auto& v) { return v.first == name; }))
            out.push_back(entry);
    }
    for (const auto& [name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

// Asks whether a child has ended without reaping it. WNOWAIT leaves its status for the later
// waitpid, and until then the system cannot give the pid to another process. With WNOHANG a
// running child also yields 0, but si_pid stays 0, hence the second test.
bool Exited(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Ends a child: SIGTERM, then SIGKILL after `graceMs`; reaps it.
void Terminate(int pid, int graceMs)
{
    // kill takes 0 as the caller's own process group and -1 as every process it may signal, so a
    // child that was never started, or is already stopped, must end here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::milliseconds(graceMs);
    while (!Exited(pid) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Exited(pid))
        kill(pid, SIGKILL);
    // Blocks until the child is gone, which SIGKILL brings about if SIGTERM did not. Without this
    // reaping the child would stay a zombie.
    waitpid(pid, nullptr, 0);
}

// A property's items of `format` bits (8 or 32); empty when it is missing or of
// another format.
template <typename Item>
std::vector<Item> Property(Display* display, Window window, const char* property, Atom type,
                           int format)
{
    // Item must fit `format`: char for 8, unsigned long for 32, the layout in which Xlib hands out
    // the data. The length limit counts 32-bit units, so 1 << 16 reads at most 256 KiB and
    // anything longer is cut there.
    std::vector<Item> out;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, property, False);
    // A property of another type than `type` still returns Success, with a count of 0, so it comes
    // out as an empty list just like a missing one.
    if (XGetWindowProperty(display, window, atom, 0, 1 << 16, False, type, &actualType,
                           &actualFormat, &count, &after, &data) == Success &&
        data != nullptr) {
        if (actualFormat == format) {
            const auto* items = reinterpret_cast<const Item*>(data);
            out.assign(items, items + count);
        }
        // Xlib allocates the buffer even when no items match, so it is freed whatever the format
        // was.
        XFree(data);
    }
    return out;
}

// 32-bit items come as longs, whatever the size of a long.
std::vector<unsigned long> WindowList(Display* display, Window window, const char* property,
                                      Atom type)
{
    return Property<unsigned long>(display, window, property, type, 32);
}

}  // namespace

// --- XImageRgba ----------------------------------------------------------------------

int XImageRgba::CountUnlike(int x, int y, int w, int h, uint32_t rgb, int tolerance) const
{
    // `rgb` is 0xRRGGBB, so 0x102030 means red 16, green 32, blue 48.
    const int r = static_cast<int>((rgb >> 16) & 0xFF);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    int count = 0;
    // The rectangle is clipped to the picture: x = -5 with w = 20 looks at columns 0 to 14. Parts
    // outside count as neither like nor unlike, and a rectangle wholly outside gives 0.
    for (int row = std::max(0, y); row < std::min(height, y + h); ++row) {
        for (int col = std::max(0, x); col < std::min(width, x + w); ++col) {
            const uint8_t* p = &rgba[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                                      static_cast<size_t>(col)) *
                                     4];
            // One channel out of range is enough. With a wanted value of 100 and a tolerance of
            // 10, 110 still matches and 111 does not; alpha is not compared.
            if (std::abs(p[0] - r) > tolerance || std::abs(p[1] - g) > tolerance ||
                std::abs(p[2] - b) > tolerance)
                ++count;
        }
    }
    return count;
}

// Blends the pointer into a picture as the screen would show it, since XGetImage leaves the
// pointer out. The position is in root coordinates, so `screen` must be a shot that starts at the
// screen's top left corner, not one of a window elsewhere.
void XCursorInfo::DrawInto(XImageRgba& screen) const
{
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // The hot spot, not the image's corner, lies at x, y: with x = 100 and hotX = 4 the
            // first column falls on 96.
            const int sx = x - hotX + col;
            const int sy = y - hotY + row;
            if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height)
                continue;
            const uint8_t* from = &rgba[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                                         static_cast<size_t>(col)) *
                                        4];
            uint8_t* to =
                &screen.rgba[(static_cast<size_t>(sy) * static_cast<size_t>(screen.width) +
                              static_cast<size_t>(sx)) *
                             4];
            // Expects colours not multiplied by alpha, as PointerImage makes them. A pointer value
            // of 200 with alpha 128 over 100 gives (200 * 128 + 100 * 127) / 255 = 150.
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<uint8_t>((from[c] * from[3] + to[c] * (255 - from[3])) / 255);
        }
    }
}

// --- X11Player -----------------------------------------------------------------------

X11Player::X11Player(X11Player&& other) noexcept
    : process_(other.process_), pid_(std::exchange(other.pid_, -1))
{}

// A moved-from player has pid_ -1 and leaves the process to its new owner. Otherwise the child
// gets 3 seconds to end by itself before Stop signals it.
X11Player::~X11Player()
{
    if (pid_ > 0)
        Stop(3000);
}

// Only looks and does not reap, so Stop can still collect the result of a child that has already
// ended.
bool X11Player::Running() const
{
    return pid_ > 0 && !Exited(pid_);
}

// Waits up to `timeoutMs` for the program to end by itself, then sends SIGTERM, allows 5 more
// seconds, and at last sends SIGKILL. The longest wait for the exit is therefore about `timeoutMs`
// plus 5 seconds. A second call finds no pid and returns a default result.
LumorResult X11Player::Stop(int timeoutMs)
{
    LumorResult result;
    if (pid_ <= 0)
        return result;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Exited(pid_) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Exited(pid_)) {
        kill(pid_, SIGTERM);
        const auto grace = Clock::now() + std::chrono::seconds(5);
        while (!Exited(pid_) && Clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Exited(pid_))
            kill(pid_, SIGKILL);
    }
    // The exchange clears pid_ before Wait runs, so neither another Stop nor the destructor
    // signals or waits for a pid that may by then belong to another process.
    result = process_->Wait(std::exchange(pid_, -1));
    return result;
}

// --- X11Session ----------------------------------------------------------------------

std::string X11Session::Unavailable()
{
    // Names the first program that is missing; an empty string means that both were found.
    for (const char* program : {"Xvfb", "openbox"}) {
        if (!OnPath(program))
            return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
    }
    return {};
}

// A failed start does not throw: the reason goes to error_ and display_ ends up null. Children
// already started keep running until the destructor stops them.
X11Session::X11Session(int width, int height) : width_(width), height_(height)
{
    std::string pattern = (fs::temp_directory_path() / "lumor-x11-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so `pattern` holds the real path
    // afterwards. If it fails, home_ stays empty and the destructor has no folder to remove.
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a scratch folder";
        return;
    }
    home_ = pattern;
    fs::create_directories(home_ / ".config");
    if (!StartServer() || !StartWindowManager()) {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        std::cerr << "x11 session: " << error_ << "; its log:\n"
                  << ReadFile(home_ / "x11.log") << std::endl;
    }
}

// The connection closes first, because Xlib ends the whole process by default when it finds its
// server gone. The window manager stops before the server it is a client of, and the folder goes
// last, as the children write their log there.
X11Session::~X11Session()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
    display_ = nullptr;
    StopChild(wmPid_);
    StopChild(serverPid_);
    std::error_code ignored;
    if (!home_.empty())
        fs::remove_all(home_, ignored);
}

// Takes the server away while programs may still be running on it, so unlike the destructor it
// stops the server ahead of the window manager. Our own connection is closed before that, or the
// next Xlib call would end the test process.
void X11Session::StopServer()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
    display_ = nullptr;
    StopChild(serverPid_);
    StopChild(wmPid_);
}

void X11Session::StopChild(int& pid)
{
    Terminate(pid, 3000);
    // Makes a later stop of the same child a no-op, as when the destructor runs after StopServer.
    pid = -1;
}

bool X11Session::StartServer()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "no pipe";
        return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // cleared in the child, for Xvfb alone
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    // -displayfd: the server picks a free display itself, so parallel tests never race.
    serverPid_ = SpawnChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                             "-nolisten", "tcp", "-noreset"},
                            EnvironmentWith({}), home_ / "x11.log", fds[1]);
    // With our copy of the write end closed, the pipe reports its end once Xvfb exits, and the
    // read below returns 0 instead of waiting.
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(20);
    // The display number ends in a newline and may arrive in pieces, so the text is gathered until
    // the newline is there. The 100 ms poll lets the loop notice a dead server or the 20 second
    // limit while nothing arrives.
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) {
            if (Exited(serverPid_))
                break;
            continue;
        }
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not start";
        return false;
    }
    // "99" and a newline become ":99", the form that XOpenDisplay and DISPLAY take.
    name_ = ":" + number.substr(0, number.find('\n'));
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        error_ = "cannot open the display " + name_;
        return false;
    }
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXError);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // The event, error and version numbers are required by the calls but not used; what counts is
    // that XTEST is there for the input and XFIXES for PointerImage.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor) ||
        !XFixesQueryExtension(display_, &event, &error)) {
        error_ = "the X server lacks XTEST or XFIXES";
        return false;
    }
    return true;
}

bool X11Session::StartWindowManager()
{
    // HOME and XDG_CONFIG_HOME point into the scratch folder, so a user's own openbox settings
    // cannot change how windows behave in the tests.
    wmPid_ = SpawnChild({"openbox", "--sm-disable"},
                        EnvironmentWith({{"DISPLAY", name_},
                                         {"HOME", home_.string()},
                                         {"XDG_CONFIG_HOME", (home_ / ".config").string()}}),
                        home_ / "x11.log");
    // A window manager is up once it names its check window on the root.
    const Window root = DefaultRootWindow(display_);
    const bool up = WaitUntil(
        [&] {
            const auto check = WindowList(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            return !check.empty() && !Title(check.front()).empty();
        },
        20000);
    if (!up)
        error_ = "openbox did not start on " + name_;
    return up;
}

// Puts a copy of the plug-in and its settings file side by side in the folder of `process`. The
// folder's name is fixed, so a second call for the same process overwrites both and returns the
// same path; two different settings need two processes.
fs::path X11Session::PrivatePlugin(const LumorProcess& process, const std::string& settings)
{
    const fs::path folder = process.Dir() / "plugin";
    fs::create_directories(folder);
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", folder / "Lumor.so",
                  fs::copy_options::overwrite_existing);
    WriteFile(folder / LUMOR_SETTINGS_FILE_NAME, settings);
    return folder / "Lumor.so";
}

// `env` is taken by value so that the two entries can be added to it. SDL_VIDEODRIVER keeps SDL
// from choosing another video driver, and DISPLAY leads to this session's server, not the
// desktop's.
X11Player X11Session::Start(const LumorProcess& process, const std::vector<std::string>& args,
                            std::vector<std::pair<std::string, std::string>> env)
{
    env.emplace_back("SDL_VIDEODRIVER", "x11");
    env.emplace_back("DISPLAY", name_);
    return X11Player(process, process.Start(args, env));
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. It
// runs on the caller's thread and is not interrupted: a slow condition, such as one that takes
// screenshots, can overrun the limit.
bool X11Session::WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// Lists the windows the window manager has taken on, so menus and tooltips that bypass it do not
// appear. A pid of 0 takes them all; with another pid, windows that do not state their process are
// left out.
std::vector<XWindowId> X11Session::Windows(int pid)
{
    std::vector<XWindowId> out;
    if (display_ == nullptr)
        return out;
    XSync(display_, False);
    for (unsigned long window :
         WindowList(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
        if (pid != 0) {
            const auto owner = WindowList(display_, window, "_NET_WM_PID", XA_CARDINAL);
            if (owner.empty() || static_cast<int>(owner.front()) != pid)
                continue;
        }
        out.push_back(window);
    }
    return out;
}

// Titles are read anew in each round, so a window that gets its title only after it appears is
// found too. The first match in the client list wins, and 0 means that the time ran out.
XWindowId X11Session::WaitForWindow(int pid, const std::function<bool(const std::string&)>& match,
                                    int timeoutMs)
{
    XWindowId found = 0;
    WaitUntil(
        [&] {
            for (XWindowId window : Windows(pid)) {
                if (match(Title(window))) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

XWindowId X11Session::WaitForWindow(int pid, const std::string& titlePart, int timeoutMs)
{
    // The lambda can hold `titlePart` by reference because the wait is over before this returns.
    // An empty `titlePart` matches any window, even one without a title.
    return WaitForWindow(
        pid, [&](const std::string& title) { return title.find(titlePart) != std::string::npos; },
        timeoutMs);
}

std::string X11Session::Title(XWindowId window)
{
    if (display_ == nullptr || window == 0)
        return {};
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        // _NET_WM_NAME is defined as UTF-8, while WM_NAME may come in several encodings, so for
        // the latter any type is accepted and its bytes are returned unconverted.
        const Atom type =
            std::strcmp(name, "WM_NAME") == 0 ? static_cast<Atom>(AnyPropertyType) : utf8;
        const std::vector<char> text = Property<char>(display_, window, name, type, 8);
        if (!text.empty())
            return std::string(text.begin(), text.end());
    }
    return {};
}

// Tries two ways, each for half of `timeoutMs`: first a request to the window manager, then
// setting the focus directly. Keys from Key go to the focused window, so tests call this first and
// check the result.
bool X11Session::Focus(XWindowId window, int timeoutMs)
{
    if (display_ == nullptr || window == 0)
        return false;
    auto focused = [&] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        // The window itself must hold the focus; a child or the frame around it does not count.
        return focus == window;
    };
    // Asked of the window manager as a pager would, so that it raises the window too.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with these two masks, because that is where a window manager listens for
    // such requests.
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    if (WaitUntil(focused, timeoutMs / 2))
        return true;
    // The server refuses this for a window that is not viewable. The error handler swallows that
    // error, and the wait below then returns false.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XFlush(display_);
    return WaitUntil(focused, timeoutMs / 2);
}

// Presses and releases a key as if on the keyboard, so it reaches whichever window has the focus.
// `keysym` is an X name such as "F1" or "Escape". Only the physical key is looked up: "N" presses
// the same key as "n", and a capital needs "Shift_L" among the modifiers.
void X11Session::Key(const std::string& keysym, const std::vector<std::string>& modifiers)
{
    if (display_ == nullptr)
        return;
    auto code = [&](const std::string& name) {
        const KeySym sym = XStringToKeysym(name.c_str());
        return sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    };
    const KeyCode key = code(keysym);
    if (key == 0) {
        ADD_FAILURE() << "no key code for the keysym " << keysym;
        return;
    }
    for (const std::string& m : modifiers)
        XTestFakeKeyEvent(display_, code(m), True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    // Modifiers are let go in the reverse order, after the key, so that they are all still down
    // while it is pressed and released.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        XTestFakeKeyEvent(display_, code(*m), False, CurrentTime);
    // On return the server has handled the events, but the program may not have, so a test must
    // wait for the effect.
    XSync(display_, False);
}

void X11Session::MovePointer(int x, int y)
{
    if (display_ == nullptr)
        return;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

// Clicks the first button wherever the pointer stands, so MovePointer comes first. There is no
// pause between clicks, which lets a count of 2 pass for a double click.
void X11Session::Click(int count)
{
    if (display_ == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    XSync(display_, False);
}

void X11Session::Wheel(int notches)
{
    if (display_ == nullptr)
        return;
    // Buttons 4 and 5 are the wheel's turns up and down.
    const unsigned button = notches > 0 ? 4 : 5;
    // 3 sends three clicks of button 4, -2 two clicks of button 5, and 0 sends nothing.
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    XSync(display_, False);
}

// Only sends the request; the window manager may act later or choose another size, so callers that
// depend on the new place poll Geometry.
void X11Session::MoveResize(XWindowId window, int x, int y, int w, int h)
{
    if (display_ == nullptr || window == 0)
        return;
    // Asked of the window manager, which moves the frame so that the client lands there.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    // Static gravity (10): the position is the client's; x, y, width and height given;
    // from a pager (source 2).
    event.xclient.data.l[0] = 10 | (0xF << 8) | (2 << 12);
    event.xclient.data.l[1] = x;
    event.xclient.data.l[2] = y;
    event.xclient.data.l[3] = w;
    event.xclient.data.l[4] = h;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
}

std::string X11Session::PropertyType(XWindowId window, const std::string& property)
{
    if (display_ == nullptr || window == 0)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display_, property.c_str(), False);
    // A length of 0 fetches no data, just the type and format. A missing property still gives
    // Success, with the type None, which is tested below.
    if (XGetWindowProperty(display_, window, atom, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return {};
    if (data != nullptr)
        XFree(data);
    if (type == None)
        return {};
    char* name = XGetAtomName(display_, type);
    std::string out = name != nullptr ? name : "";
    if (name != nullptr)
        XFree(name);
    return out;
}

bool X11Session::Geometry(XWindowId window, int& x, int& y, int& w, int& h)
{
    if (display_ == nullptr || window == 0)
        return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0)
        return false;
    Window child = None;
    // The x and y among the attributes are relative to the parent, which under a window manager is
    // usually its frame. Translating the window's own corner to the root gives the place on the
    // screen, without title bar and borders.
    if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
        return false;
    w = attributes.width;
    h = attributes.height;
    return true;
}

std::vector<std::string> X11Session::AtomsOf(XWindowId window, const std::string& property)
{
    std::vector<std::string> names;
    if (display_ == nullptr)
        return names;
    for (unsigned long atom : WindowList(display_, window, property.c_str(), XA_ATOM)) {
        char* name = XGetAtomName(display_, atom);
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

// Accepts any type of 32-bit items, so the caller must know that the property holds numbers; a
// missing property or one of another format gives an empty list.
std::vector<long> X11Session::CardinalsOf(XWindowId window, const std::string& property)
{
    std::vector<long> out;
    if (display_ == nullptr)
        return out;
    for (unsigned long value : WindowList(display_, window, property.c_str(), AnyPropertyType))
        out.push_back(static_cast<long>(value));
    return out;
}

// 0 stands both for a window without the hint and for one that is already gone.
XWindowId X11Session::TransientFor(XWindowId window)
{
    Window parent = None;
    if (display_ == nullptr || XGetTransientForHint(display_, window, &parent) == 0)
        return 0;
    return parent;
}

XWindowId X11Session::ClientUnderPointer()
{
    if (display_ == nullptr)
        return 0;
    Window root = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    // Stacking order is bottom first: the last client that holds the point is on top.
    const auto stack =
        WindowList(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        XWindowAttributes attributes{};
        int cx = 0;
        int cy = 0;
        int cw = 0;
        int ch = 0;
        // The list also holds minimised windows, which keep their geometry but are not on the
        // screen.
        if (XGetWindowAttributes(display_, *it, &attributes) == 0 ||
            attributes.map_state != IsViewable)
            continue;
        // The right and bottom edges are exclusive: x = 100 with a width of 50 covers 100 to 149.
        // Only the client area counts, so over a title bar the search goes on to the windows
        // below.
        if (Geometry(*it, cx, cy, cw, ch) && x >= cx && x < cx + cw && y >= cy && y < cy + ch)
            return *it;
    }
    return 0;
}

XImageRgba X11Session::Screenshot(XWindowId window)
{
    XImageRgba out;
    if (display_ == nullptr)
        return out;
    int x = 0;
    int y = 0;
    int w = width_;
    int h = height_;
    if (window != 0 && !Geometry(window, x, y, w, h))
        return out;
    // What the screen shows there, other windows over it included.
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min(width_, x + w);
    const int bottom = std::min(height_, y + h);
    if (right <= left || bottom <= top)
        return out;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left, top,
                              static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr)
        return out;
    // Counts the zero bits below a channel's mask, 16 for 0xFF0000. The test for 0 keeps an empty
    // mask from looping for ever.
    auto shift = [](unsigned long mask) {
        int s = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shift(image->red_mask);
    const int gs = shift(image->green_mask);
    const int bs = shift(image->blue_mask);
    out.width = right - left;
    out.height = bottom - top;
    out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    for (int row = 0; row < out.height; ++row) {
        for (int col = 0; col < out.width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            uint8_t* p = &out.rgba[(static_cast<size_t>(row) * static_cast<size_t>(out.width) +
                                    static_cast<size_t>(col)) *
                                   4];
            p[0] = static_cast<uint8_t>((pixel & image->red_mask) >> rs);
            p[1] = static_cast<uint8_t>((pixel & image->green_mask) >> gs);
            p[2] = static_cast<uint8_t>((pixel & image->blue_mask) >> bs);
            // The screen's pixels carry no usable alpha, so each is marked opaque.
            p[3] = 255;
        }
    }
    XDestroyImage(image);
    return out;
}

XCursorInfo X11Session::PointerImage()
{
    XCursorInfo info;
    if (display_ == nullptr)
        return info;
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (image == nullptr)
        return info;
    info.width = image->width;
    info.height = image->height;
    info.x = image->x;
    info.y = image->y;
    info.hotX = image->xhot;
    info.hotY = image->yhot;
    const size_t count = static_cast<size_t>(image->width) * image->height;
    info.rgba.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // Premultiplied ARGB in the low 32 bits of each long.
        const unsigned long argb = image->pixels[i];
        const unsigned alpha = (argb >> 24) & 0xFF;
        if (alpha != 0)
            ++info.opaquePixels;
        // Undoes the multiplication by alpha that DrawInto and PNG do not expect: 64 at alpha 128
        // becomes 64 * 255 / 128 = 127. Alpha 0 would divide by zero and gives black, and min
        // holds a colour larger than its alpha at 255.
        auto straight = [&](int shift) {
            const unsigned c = (argb >> shift) & 0xFF;
            return static_cast<uint8_t>(alpha == 0 ? 0 : std::min(255u, c * 255 / alpha));
        };
        info.rgba[i * 4] = straight(16);
        info.rgba[i * 4 + 1] = straight(8);
        info.rgba[i * 4 + 2] = straight(0);
        info.rgba[i * 4 + 3] = static_cast<uint8_t>(alpha);
    }
    XFree(image);
    return info;
}

// Keeps a picture for people to look at. A failure is printed and gives an empty path but does not
// fail the test. Each test has a folder named "suite.test", so the same `name` used twice in one
// test overwrites the first picture.
fs::path X11Session::Save(const XImageRgba& image, const std::string& name)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "session";
    const fs::path path = fs::path(LUMOR_X11_SHOT_DIR) / folder / (name + ".png");
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string error;
    // The test for an empty image comes first, so the writer is not called without pixels. A
    // folder that could not be made is not reported above; it shows here when the write fails.
    if (image.Empty() ||
        !lumor::WritePng(path.string(), image.rgba.data(), image.width, image.height, error)) {
        std::cout << "screenshot " << name
                  << " not written: " << (image.Empty() ? "no image" : error) << std::endl;
        return {};
    }
    std::cout << "screenshot: " << path.string() << std::endl;
    return path;
}
