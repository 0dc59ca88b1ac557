// The GL contexts of both platform libraries: the attributes they ask SDL for, creation
// with the loader, and making one current. Internal; no header of it is public.
#pragma once

#include <SDL.h>

namespace lgl {

// Every context is 3.3 core and double-buffered, and shares nothing. SDL keeps these as
// global state that X11 also reads when a window is made, so they are set before the
// first window and again before each context.
void SetContextAttributes(bool debug);

// A 3.3 core context on `window`, current on return, with the entry points loaded.
// nullptr when the window or the driver cannot give one; what was current then stays.
SDL_GLContext CreateContext(SDL_Window* window, bool debug);
// Deletes the context; nothing is current afterwards if it was.
void DeleteContext(SDL_GLContext context);

// Makes `context` current on `window` unless it already is.
bool MakeCurrent(SDL_Window* window, SDL_GLContext context);

// Makes a context current for one scope and puts back whatever was current, for code
// that draws in its own context between the host's frames.
class CurrentScope {
public:
    CurrentScope(SDL_Window* window, SDL_GLContext context);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
    bool Ok() const { return ok_; }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool ok_;
};

}  // namespace lgl
