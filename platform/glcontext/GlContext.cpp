/*
 * Creates, switches and deletes GL contexts through SDL. CreateContext sets the attributes, makes
 * the context, fills the shared `gl` table and checks the version; on failure it makes the
 * previous context current again. CurrentScope records the current window and context before it
 * switches, and its destructor puts them back.
 */
#include "GlContext.h"

#include "GlFunctions.h"

namespace lgl {

void SetContextAttributes(bool debug)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

SDL_GLContext CreateContext(SDL_Window* window, bool debug)
{
    if (window == nullptr)
        return nullptr;
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SetContextAttributes(debug);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        SDL_GL_MakeCurrent(previousWindow, previous);
        return nullptr;
    }
    GLint major = 0;
    GLint minor = 0;
    // The comma operator runs both queries only after Load has succeeded, since GetIntegerv is
    // itself a loaded pointer. Version 3.3 gives 33 and passes; 3.2 gives 32 and fails.
    if (!gl.Load() || (gl.GetIntegerv(GL_MAJOR_VERSION, &major),
                       gl.GetIntegerv(GL_MINOR_VERSION, &minor), major * 10 + minor < 33)) {
        SDL_GL_DeleteContext(context);
        SDL_GL_MakeCurrent(previousWindow, previous);
        return nullptr;
    }
    return context;
}

void DeleteContext(SDL_GLContext context)
{
    if (context == nullptr)
        return;
    if (SDL_GL_GetCurrentContext() == context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
}

bool MakeCurrent(SDL_Window* window, SDL_GLContext context)
{
    return SDL_GL_GetCurrentContext() == context || SDL_GL_MakeCurrent(window, context) == 0;
}

// Members initialise in declaration order, so the old window and context are read before
// MakeCurrent changes them.
CurrentScope::CurrentScope(SDL_Window* window, SDL_GLContext context)
    : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()),
      ok_(window != nullptr && context != nullptr && MakeCurrent(window, context))
{}

CurrentScope::~CurrentScope()
{
    SDL_GL_MakeCurrent(window_, context_);
}

}  // namespace lgl
