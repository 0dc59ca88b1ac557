#include "CursorTracker.h"

#include "WindowSystem.h"

namespace lw {
namespace {

HCURSOR ArrowCursor()
{
    static int arrow = 0;
    return reinterpret_cast<HCURSOR>(&arrow);
}

struct State {
    HCURSOR thread = ArrowCursor();
    // What was last applied, so that a frame with no change costs two comparisons.
    uint32_t appliedWindow = 0;
    HCURSOR appliedCursor = nullptr;
    bool applied = false;
};

State& TheState()
{
    static State state;
    return state;
}

}  // namespace

HCURSOR CursorTracker::Set(HCURSOR cursor)
{
    State& state = TheState();
    const HCURSOR previous = state.thread;
    state.thread = cursor;
    Update();
    return previous;
}

bool CursorTracker::ShowsPointer(const Window& window, HCURSOR threadCursor)
{
    // Windows of no registered class are the platform's own: dialogs, with the arrow.
    const WindowClass* cls = WindowSystem::Get().FindClass(window.className, window.instance);
    if (cls == nullptr || cls->cursor != nullptr)
        return true;
    return threadCursor != nullptr;
}

void CursorTracker::Update()
{
    if (!WindowSystem::EnsureSdl())
        return;
    State& state = TheState();
    SDL_Window* under = SDL_GetMouseFocus();
    const uint32_t id = under != nullptr ? SDL_GetWindowID(under) : 0;
    if (state.applied && id == state.appliedWindow && state.thread == state.appliedCursor)
        return;
    // Away from our windows the choice only matters on the way back in, where the next
    // update makes it again: the thread's cursor stands.
    bool show = state.thread != nullptr;
    if (const Window* window = WindowSystem::Get().FindBySdl(under))
        show = ShowsPointer(*window, state.thread);
    const int wanted = show ? SDL_ENABLE : SDL_DISABLE;
    if (SDL_ShowCursor(SDL_QUERY) != wanted)
        SDL_ShowCursor(wanted);
    state.appliedWindow = id;
    state.appliedCursor = state.thread;
    state.applied = true;
}

}  // namespace lw
