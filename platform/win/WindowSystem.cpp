/*
 * Keeps the registry of windows and window classes, and ties each top-level window to an SDL
 * window. Windows are owned by one list and found by handle, so callers can look a handle up again
 * after any window procedure has run. Stored rectangles include a Win32 frame computed from the
 * style, while SDL knows only the client area, so the insets are added or removed at each
 * crossing. Creation starts SDL on first need, and destruction sends messages along the tree of
 * owned windows and children before freeing anything. Handlers for the events of single SDL
 * windows are kept beside this, by SDL window id.
 */
#include "WindowSystem.h"

#include "Display.h"
#include "GlContext.h"
#include "MessageQueue.h"
#include "NativeWindowSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lw {

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// may hold for bytes above 127.
std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void QuitSdl()
{
    SDL_Quit();
}

}  // namespace

// A thick frame is 4 wide and wins over a plain border of 1; a caption adds 19 on top. A window
// with caption and thick frame thus has 4 at the left, right and bottom and 23 at the top.
FrameInsets InsetsForStyle(DWORD style, bool isChild)
{
    FrameInsets insets;
    int side = 0;
    if (style & WS_THICKFRAME)
        side = 4;
    else if (style & (WS_BORDER | WS_DLGFRAME))  // WS_CAPTION includes both
        side = 1;
    insets.left = insets.right = insets.top = insets.bottom = side;
    // WS_CAPTION is two bits, so both must be set; a plain WS_BORDER alone would pass a simple
    // nonzero test.
    if ((style & WS_CAPTION) == WS_CAPTION)
        insets.top += 19;
    (void)isChild;  // a child with frame bits has the same frame, drawn inside its parent
    return insets;
}

WindowSystem& WindowSystem::Get()
{
    static WindowSystem* system = new WindowSystem();  // outlives every static destructor
    return *system;
}

// Tried once per process: a failure is remembered and returned from then on without a new attempt.
// The state is a plain static without a lock.
bool WindowSystem::EnsureSdl()
{
    static int state = 0;  // 0 not tried, 1 up, -1 failed
    if (state != 0)
        return state > 0;
    // Must come before SDL starts, since SDL picks its video driver during initialisation.
    Display::ApplyVideoDriverChoice();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        state = -1;
        return false;
    }
    state = 1;
    NativeWindowSystem::EndOnLostDisplay();
    std::atexit(QuitSdl);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // The drawing platform makes its context on these windows; on X11 the visual is
    // chosen when the window is made, so the attributes go first.
    lgl::SetContextAttributes(false);
    MessageQueue::MarkSdlThread();
    return true;
}

// The usual test for whether a window still exists. Null and HWND_MESSAGE never match, and a
// linear search is enough for the few windows a program holds.
Window* WindowSystem::Find(HWND handle) const
{
    if (handle == nullptr || handle == HWND_MESSAGE)
        return nullptr;
    for (const auto& window : windows_)
        if (window->handle == handle)
            return window.get();
    return nullptr;
}

// SDL uses 0 for no window, so it is turned away before it could match a failed SDL_GetWindowID.
Window* WindowSystem::FindBySdlId(uint32_t windowId) const
{
    if (windowId == 0)
        return nullptr;
    for (const auto& window : windows_)
        if (window->sdl != nullptr && SDL_GetWindowID(window->sdl) == windowId)
            return window.get();
    return nullptr;
}

Window* WindowSystem::FindBySdl(SDL_Window* sdl) const
{
    if (sdl == nullptr)
        return nullptr;
    for (const auto& window : windows_)
        if (window->sdl == sdl)
            return window.get();
    return nullptr;
}

// Having an SDL window is the test, which leaves out children and message-only windows but
// includes adopted SDL windows.
std::vector<Window*> WindowSystem::TopLevelWindows() const
{
    std::vector<Window*> out;
    for (const auto& window : windows_)
        if (window->sdl != nullptr)
            out.push_back(window.get());
    return out;
}

// A copy of the list, so a caller can walk it while windows come and go, but its pointers do not
// survive the destruction of their window.
std::vector<Window*> WindowSystem::AllWindows() const
{
    std::vector<Window*> out;
    for (const auto& window : windows_)
        out.push_back(window.get());
    return out;
}

// Builds the window completely before it enters the list, so a failure in SDL leaves no trace and
// returns null. It sends no messages; WM_CREATE is the caller's part.
Window* WindowSystem::CreateWindowObject(const WindowDesc& desc)
{
    auto window = std::make_unique<Window>();
    window->className = desc.className;
    window->instance = desc.instance;
    window->proc = desc.proc;
    window->style = desc.style;
    window->exStyle = desc.exStyle;
    window->x = desc.x;
    window->y = desc.y;
    window->width = std::max(0, desc.width);
    window->height = std::max(0, desc.height);
    window->text = desc.text;
    window->id = desc.id;
    window->messageOnly = desc.messageOnly;
    window->queue = &MessageQueue::ForThisThread();

    // The style bit alone does not make a child: without a parent, the window takes the owner
    // branch.
    const bool child = (desc.style & WS_CHILD) != 0 && desc.parent != nullptr;
    if (child) {
        window->parent = desc.parent;
    } else {
        // An owner that is itself a child hands ownership to its top-level window.
        Window* owner = desc.owner;
        while (owner != nullptr && owner->IsChild())
            owner = owner->parent;
        window->owner = owner;
    }

    if (!child && !desc.messageOnly) {
        // An adopted SDL window stays its maker's property: ownsSdl is false, so it is not
        // destroyed with this window.
        if (desc.adoptSdl != nullptr) {
            window->sdl = desc.adoptSdl;
            window->ownsSdl = false;
        } else {
            if (!EnsureSdl())
                return nullptr;
            const FrameInsets insets = InsetsForStyle(desc.style, false);
            const bool defaultPos = desc.x == CW_USEDEFAULT;
            // The frame is taken off because SDL sizes the client area: 640 by 480 with caption
            // and thick frame asks for 632 by 453. The minimum of 1 covers windows smaller than
            // their frame.
            const int clientW = std::max(1, window->width - insets.left - insets.right);
            const int clientH = std::max(1, window->height - insets.top - insets.bottom);
            const int sdlX =
                defaultPos ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.x + insets.left;
            const int sdlY =
                defaultPos ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.y + insets.top;
            // Created hidden, so that nothing appears before the window has handled WM_CREATE.
            Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
            if (desc.style & WS_THICKFRAME)
                flags |= SDL_WINDOW_RESIZABLE;
            // Borderless needs both a missing caption and WS_POPUP; a plain overlapped window
            // without caption bits keeps its SDL border.
            if ((desc.style & WS_CAPTION) != WS_CAPTION && (desc.style & WS_POPUP))
                flags |= SDL_WINDOW_BORDERLESS;
            SDL_Window* sdl =
                SDL_CreateWindow(desc.text.c_str(), sdlX, sdlY, clientW, clientH, flags);
            if (sdl == nullptr) {
                // A video driver without GL (dummy) still gets windows; the drawing
                // platform then reports that it cannot make a context.
                sdl = SDL_CreateWindow(desc.text.c_str(), sdlX, sdlY, clientW, clientH,
                                       flags & ~static_cast<Uint32>(SDL_WINDOW_OPENGL));
            }
            if (sdl == nullptr)
                return nullptr;
            NativeWindowSystem::SetTitle(sdl, desc.text);
            window->sdl = sdl;
            window->ownsSdl = true;
            if (defaultPos) {
                int sx = 0;
                int sy = 0;
                // Replaces the CW_USEDEFAULT marker with the place SDL chose, moved back by the
                // frame to the outer corner.
                SDL_GetWindowPosition(sdl, &sx, &sy);
                window->x = sx - insets.left;
                window->y = sy - insets.top;
            }
        }
    }

    window->handle = reinterpret_cast<HWND>(nextHandle_);
    // Handles only count upwards and are not given out again when a window goes, so an old handle
    // finds nothing instead of a newer window.
    nextHandle_ += 4;
    Window* raw = window.get();
    // The list holds pointers to windows, so growing it does not move them and the raw parent,
    // owner and child links stay valid.
    windows_.push_back(std::move(window));
    if (raw->parent != nullptr)
        raw->parent->children.push_back(raw);
    return raw;
}

// Order: owned windows, WM_DESTROY, children, links to this window, SDL window, memory. The
// destroying flag makes a second call from within a procedure return at once.
void WindowSystem::Destroy(Window* window)
{
    if (window == nullptr || window->destroying)
        return;
    window->destroying = true;
    const HWND handle = window->handle;

    // Owned windows go before their owner, as on Win32. Procedures may destroy windows
    // themselves, so every step looks the handles up again.
    std::vector<HWND> owned;
    // Handles are collected first, because each Destroy changes the list being walked.
    for (const auto& other : windows_)
        if (other->owner == window)
            owned.push_back(other->handle);
    for (HWND ownedHandle : owned)
        if (Window* other = Find(ownedHandle); other != nullptr && !other->destroying)
            Destroy(other);
    if (Find(handle) == nullptr)
        return;

    CallProc(window, WM_DESTROY, 0, 0);
    // A child learns of its destruction after its parent.
    std::vector<HWND> children;
    for (Window* child : window->children)
        children.push_back(child->handle);
    for (HWND childHandle : children)
        if (Window* child = Find(childHandle))
            Destroy(child);
    // Checked again before the pointer is used, as the children's procedures have run in between.
    if (Find(handle) == nullptr)
        return;

    if (focus == handle)
        focus = nullptr;
    if (window->parent != nullptr) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    // A procedure may have given this window a new owned window in the meantime; its owner pointer
    // must not outlive the owner.
    for (const auto& other : windows_)
        if (other->owner == window)
            other->owner = nullptr;
    if (window->queue != nullptr)
        window->queue->RemoveFor(handle);
    if (window->sdl != nullptr) {
        // The id must be read while the SDL window still exists. Erasing the claim also drops the
        // handler of an adopted window.
        claimed_.erase(SDL_GetWindowID(window->sdl));
        if (window->ownsSdl)
            SDL_DestroyWindow(window->sdl);
        window->sdl = nullptr;
    }
    // Frees the window, so this comes last and nothing may use the pointer afterwards.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [window](const std::unique_ptr<Window>& w) {
                                      return w.get() == window;
                                  }),
                   windows_.end());
}

// Names match regardless of case, but only within the same instance, so two modules can each
// register the same name. The pointer is valid until that class is unregistered.
const WindowClass* WindowSystem::FindClass(const std::string& name, HINSTANCE instance) const
{
    const std::string key = Lower(name);
    for (const auto& cls : classes_)
        if (cls->instance == instance && Lower(cls->name) == key)
            return cls.get();
    return nullptr;
}

bool WindowSystem::RegisterClass(const WindowClass& cls)
{
    if (cls.name.empty() || cls.proc == nullptr || FindClass(cls.name, cls.instance) != nullptr)
        return false;
    classes_.push_back(std::make_unique<WindowClass>(cls));
    return true;
}

bool WindowSystem::UnregisterClass(const std::string& name, HINSTANCE instance)
{
    const WindowClass* cls = FindClass(name, instance);
    if (cls == nullptr)
        return false;
    classes_.erase(std::remove_if(classes_.begin(), classes_.end(),
                                  [cls](const std::unique_ptr<WindowClass>& c) {
                                      return c.get() == cls;
                                  }),
                   classes_.end());
    return true;
}

// One handler per SDL window: a second claim replaces the first.
void WindowSystem::ClaimSdlEvents(SDL_Window* sdl, SdlEventHandler handler)
{
    if (sdl != nullptr)
        claimed_[SDL_GetWindowID(sdl)] = std::move(handler);
}

void WindowSystem::ReleaseSdlEvents(SDL_Window* sdl)
{
    if (sdl != nullptr)
        claimed_.erase(SDL_GetWindowID(sdl));
}

const SdlEventHandler* WindowSystem::ClaimedHandler(uint32_t windowId) const
{
    auto it = claimed_.find(windowId);
    return it == claimed_.end() ? nullptr : &it->second;
}

// The pointers refer to the stored handlers themselves, so a claim released while the list is in
// use leaves its entry dangling.
std::vector<const SdlEventHandler*> WindowSystem::AllClaimedHandlers() const
{
    std::vector<const SdlEventHandler*> out;
    for (const auto& entry : claimed_)
        out.push_back(&entry.second);
    return out;
}

// Screen position of the client area, found by adding up the parents: a frameless child at (10,
// 20) in a parent at (100, 100) with insets 4 and 23 gives (114, 143).
POINT WindowSystem::ClientOrigin(const Window* window) const
{
    POINT origin{0, 0};
    if (window == nullptr || window->messageOnly)
        return origin;
    const FrameInsets insets = InsetsForStyle(window->style, window->IsChild());
    origin.x = window->x + insets.left;
    origin.y = window->y + insets.top;
    if (window->IsChild()) {
        const POINT parentOrigin = ClientOrigin(window->parent);
        origin.x += parentOrigin.x;
        origin.y += parentOrigin.y;
    }
    return origin;
}

// Takes over a move or resize made on the SDL side, turning the client rectangle back into the
// outer one: a client area at (104, 123) of 632 by 453 becomes (100, 100) and 640 by 480. True
// only if something changed; telling the procedure is left to the caller.
bool WindowSystem::SyncFromSdl(Window* window)
{
    if (window == nullptr || window->sdl == nullptr)
        return false;
    const FrameInsets insets = InsetsForStyle(window->style, false);
    int sx = 0;
    int sy = 0;
    int sw = 0;
    int sh = 0;
    SDL_GetWindowPosition(window->sdl, &sx, &sy);
    SDL_GetWindowSize(window->sdl, &sw, &sh);
    const int x = sx - insets.left;
    const int y = sy - insets.top;
    const int width = sw + insets.left + insets.right;
    const int height = sh + insets.top + insets.bottom;
    if (x == window->x && y == window->y && width == window->width && height == window->height)
        return false;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    return true;
}

// Calls the procedure directly on this thread, with 0 when there is none. The window may be
// destroyed by the time this returns, so callers look its handle up again before using the
// pointer.
LRESULT CallProc(Window* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr || window->proc == nullptr)
        return 0;
    return window->proc(window->handle, message, wParam, lParam);
}

}  // namespace lw
