// Internal to lumor_win: the window objects behind HWND and the services the other
// modules of the platform (message pump, dialogs, painting) build on.
#pragma once

#include <lumor/Win.h>

#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lw {

class MessageQueue;

struct WindowClass {
    std::string name;  // compared case-insensitively, as Win32 does
    HINSTANCE instance = nullptr;
    WNDPROC proc = nullptr;
    UINT style = 0;
    HCURSOR cursor = nullptr;  // none: the window shows the thread's cursor (SetCursor)
};

// One window. A handle is a number that is never reused, looked up in the registry
// before every use, so a stale handle is refused rather than dereferenced.
struct Window {
    HWND Handle() const { return handle; }
    bool IsChild() const { return (style & WS_CHILD) != 0 && parent != nullptr; }

    HWND handle = nullptr;
    std::string className;
    HINSTANCE instance = nullptr;
    WNDPROC proc = nullptr;
    Window* parent = nullptr;  // WS_CHILD windows only
    Window* owner = nullptr;   // owned popups (destroyed with their owner)
    std::vector<Window*> children;
    bool messageOnly = false;  // HWND_MESSAGE: receives messages, has no rectangle on screen

    // Window rectangle: screen coordinates for a top-level window, offset within the
    // parent's client area for a child. The client area is this less the frame insets.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool visible = false;
    std::string text;
    LONG_PTR userData = 0;
    int id = 0;  // the control id (HMENU of a child)

    // The SDL window of a top-level window. Owned unless another module adopted its
    // own window into this object (a dialog), in which case that module destroys it.
    SDL_Window* sdl = nullptr;
    bool ownsSdl = true;
    bool fullScreen = false;
    // Where the SDL window stood before it was moved to another screen for full screen.
    bool movedForFullScreen = false;
    int windowedX = 0;
    int windowedY = 0;

    bool needsPaint = false;
    bool destroying = false;        // WM_DESTROY already sent
    MessageQueue* queue = nullptr;  // the queue of the creating thread

    // Free for the module that created the window (a dialog's state, a control's data).
    void* moduleData = nullptr;
};

// Frame insets of a style: how far the window rectangle extends past the client area.
struct FrameInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
FrameInsets InsetsForStyle(DWORD style, bool isChild);

// Describes a window object to create without the class lookup and WM_CREATE of
// CreateWindowExA (controls of a dialog, a dialog adopting its own SDL window).
struct WindowDesc {
    std::string className;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    Window* parent = nullptr;  // given with WS_CHILD in style: a control
    Window* owner = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
    int id = 0;
    SDL_Window* adoptSdl = nullptr;  // a top-level window whose SDL window the caller made
    bool messageOnly = false;
};

// Called for every SDL event of a claimed SDL window instead of translating it, and
// for SDL_QUIT (a claimed window gets no WM_CLOSE from it).
using SdlEventHandler = std::function<void(const SDL_Event&)>;

// The process-wide registry of classes and windows. Not thread-safe: windows are
// made and used on one thread; only the message queues are per thread.
class WindowSystem {
public:
    static WindowSystem& Get();

    // Initialises SDL's video (and events) once; quit at process exit. False if SDL
    // could not start, with SDL_GetError() telling why.
    static bool EnsureSdl();

    // nullptr for a null, stale or foreign handle.
    Window* Find(HWND handle) const;
    Window* FindBySdlId(uint32_t windowId) const;
    Window* FindBySdl(SDL_Window* sdl) const;
    // Top-level windows in creation order (message-only ones excluded).
    std::vector<Window*> TopLevelWindows() const;
    std::vector<Window*> AllWindows() const;

    // Creates the object, links it to its parent or owner, creates the SDL window for a
    // top-level window unless adoptSdl is given. Sends no message. nullptr on failure.
    Window* CreateWindowObject(const WindowDesc& desc);
    // WM_DESTROY for the window, its owned popups and children (each once), then frees
    // them all. Safe to call from within a window procedure.
    void Destroy(Window* window);

    // Classes, keyed by (lower-case name, instance).
    const WindowClass* FindClass(const std::string& name, HINSTANCE instance) const;
    bool RegisterClass(const WindowClass& cls);
    bool UnregisterClass(const std::string& name, HINSTANCE instance);

    // A module claims the events of one SDL window (the dialog module for its own
    // window); the message pump hands them over instead of translating them.
    void ClaimSdlEvents(SDL_Window* sdl, SdlEventHandler handler);
    void ReleaseSdlEvents(SDL_Window* sdl);
    const SdlEventHandler* ClaimedHandler(uint32_t windowId) const;
    std::vector<const SdlEventHandler*> AllClaimedHandlers() const;

    HWND focus = nullptr;

    // Client origin in screen coordinates.
    POINT ClientOrigin(const Window* window) const;
    // Reads the SDL position and size of a top-level window into its rectangle; true
    // when that changed it.
    bool SyncFromSdl(Window* window);

private:
    WindowSystem() = default;

    std::vector<std::unique_ptr<WindowClass>> classes_;
    std::vector<std::unique_ptr<Window>> windows_;  // creation order
    uintptr_t nextHandle_ = 0x1000;
    std::map<uint32_t, SdlEventHandler> claimed_;
};

// Sends a message to a window object straight through its procedure.
LRESULT CallProc(Window* window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace lw
