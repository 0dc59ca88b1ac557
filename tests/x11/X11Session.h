// A real X display for window tests: a private Xvfb with openbox as the window manager,
// the built `lumor` started on it with SDL's x11 driver, and what a person would do and
// see there: find a window by its title, send keys, move the pointer, read properties,
// the pointer's image and screenshots.
//
// Everything is polled with timeouts, never slept for a fixed time, and everything the
// session started is stopped when it goes, so a failing test leaves nothing running.
#pragma once

#include "e2e/LumorProcess.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using XWindowId = unsigned long;  // an X window id, without pulling Xlib into every test

struct XImageRgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // top row first

    bool Empty() const { return width <= 0 || height <= 0; }
    // Pixels whose colour is further than `tolerance` from `rgb` (0xRRGGBB), inside the
    // rectangle (clipped).
    int CountUnlike(int x, int y, int w, int h, uint32_t rgb, int tolerance = 24) const;
};

struct XCursorInfo {
    int width = 0;
    int height = 0;
    int opaquePixels = 0;  // pixels with any alpha: 0 is a hidden pointer
    int x = 0;             // where its hot spot is on the screen
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint8_t> rgba;  // straight alpha

    // Draws the pointer into a screenshot of the whole screen, which the server gives
    // without it.
    void DrawInto(XImageRgba& screen) const;
};

class X11Session;

// A `lumor` started on the session's display. Stopped (SIGTERM, then SIGKILL) when it
// goes, if it has not ended by itself.
class X11Player {
public:
    X11Player(const X11Player&) = delete;
    X11Player& operator=(const X11Player&) = delete;
    X11Player(X11Player&& other) noexcept;
    ~X11Player();

    int Pid() const { return pid_; }
    bool Running() const;
    // Waits for it to end by itself within `timeoutMs`; SIGTERM, then SIGKILL, if not.
    LumorResult Stop(int timeoutMs = 5000);

private:
    friend class X11Session;
    X11Player(const LumorProcess& process, int pid) : process_(&process), pid_(pid) {}

    const LumorProcess* process_ = nullptr;
    int pid_ = -1;
};

class X11Session {
public:
    // Why no session can be had here (a missing program), or empty. Tests skip on it.
    static std::string Unavailable();

    // Starts Xvfb on a free display and openbox on it; Ok() tells whether both came up.
    explicit X11Session(int width = 1280, int height = 900);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool Ok() const { return display_ != nullptr; }
    // Ends the X server (and the window manager) under its clients, as a crash or a
    // logout would; the session's own calls do nothing after it.
    void StopServer();
    const std::string& Error() const { return error_; }
    const std::string& DisplayName() const { return name_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // A copy of the built plug-in in `process`'s folder with `settings` as its settings
    // file, so that a file beside the built module changes nothing; its path.
    static std::filesystem::path PrivatePlugin(const LumorProcess& process,
                                               const std::string& settings);

    // `lumor ARGS` in `process`'s folder, on this display with SDL's x11 driver.
    X11Player Start(const LumorProcess& process, const std::vector<std::string>& args,
                    std::vector<std::pair<std::string, std::string>> env = {});

    // The first managed window (the window manager's client list) of process `pid`
    // (0: any) whose title satisfies `match`; 0 when none appears within `timeoutMs`.
    XWindowId WaitForWindow(int pid, const std::function<bool(const std::string&)>& match,
                            int timeoutMs = 30000);
    XWindowId WaitForWindow(int pid, const std::string& titlePart, int timeoutMs = 30000);
    // Managed windows of `pid` (0: any), in the window manager's order.
    std::vector<XWindowId> Windows(int pid = 0);
    // _NET_WM_NAME, else WM_NAME.
    std::string Title(XWindowId window);
    // Polls until `done()` holds; false at the timeout.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

    // Gives `window` the input focus (as a click on it would) and waits until it has it.
    bool Focus(XWindowId window, int timeoutMs = 5000);
    // Presses and releases a key by its X keysym name ("h", "F1", "Up", "Escape"), with
    // modifier keysym names held ("Shift_L", "Control_L"), on the focused window.
    void Key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
    // Moves the pointer to a point of the screen.
    void MovePointer(int x, int y);
    // Clicks the left button `count` times in quick succession where the pointer is.
    void Click(int count = 1);
    // Turns the wheel by `notches`, positive away from the user (up).
    void Wheel(int notches);
    // Moves and resizes the window's client area, as a user dragging it would.
    void MoveResize(XWindowId window, int x, int y, int w, int h);

    // The window's rectangle on the screen (its client area, without the frame).
    bool Geometry(XWindowId window, int& x, int& y, int& w, int& h);
    // Names of the atoms in an ATOM-list property ("_NET_WM_WINDOW_TYPE").
    std::vector<std::string> AtomsOf(XWindowId window, const std::string& property);
    // The 32-bit values of a CARDINAL or other 32-bit property (_MOTIF_WM_HINTS).
    std::vector<long> CardinalsOf(XWindowId window, const std::string& property);
    XWindowId TransientFor(XWindowId window);
    // The type of a property ("STRING", "UTF8_STRING"), empty when the window has none.
    std::string PropertyType(XWindowId window, const std::string& property);
    // The window under the pointer's current position (the top-level client), or 0.
    XWindowId ClientUnderPointer();

    // What the server shows now: the whole screen, or one window's client area.
    XImageRgba Screenshot(XWindowId window = 0);
    // The pointer's current image as the server draws it.
    XCursorInfo PointerImage();

    // Writes a PNG under the build folder's test-shots/ (named for the running test)
    // and prints its path to the test log. Returns the path, empty if not written.
    std::filesystem::path Save(const XImageRgba& image, const std::string& name);

private:
    bool StartServer();
    bool StartWindowManager();
    void StopChild(int& pid);

    std::string name_;
    std::string error_;
    int width_;
    int height_;
    int serverPid_ = -1;
    int wmPid_ = -1;
    std::filesystem::path home_;  // openbox's HOME
    struct _XDisplay* display_ = nullptr;
};
