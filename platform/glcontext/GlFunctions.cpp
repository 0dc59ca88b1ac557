#include "GlFunctions.h"

#include <SDL.h>

namespace lgl {

GlFunctions gl;

bool GlFunctions::Load()
{
    // Always anew: SDL unloads the GL library with the last GL window, and a library
    // loaded again has new entry points.
    bool complete = true;
#define LG_GL_LOAD(ret, name, params)                                                              \
    name = reinterpret_cast<ret(APIENTRY*) params>(SDL_GL_GetProcAddress("gl" #name));             \
    complete = complete && name != nullptr;
    LG_GL_FUNCTIONS(LG_GL_LOAD)
#undef LG_GL_LOAD
    DebugMessageCallback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(
        SDL_GL_GetProcAddress("glDebugMessageCallback"));
    DebugMessageControl = reinterpret_cast<PFNGLDEBUGMESSAGECONTROLPROC>(
        SDL_GL_GetProcAddress("glDebugMessageControl"));
    loaded = complete;
    return complete;
}

}  // namespace lgl
