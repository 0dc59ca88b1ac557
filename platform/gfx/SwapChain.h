// A device's one swap chain: the back buffer (a texture stored top row first, like every
// render target) with the depth buffer the device was asked for, and showing it in the
// window, flipped and in proportion, at the swap interval the controls ask for.
#pragma once

#include "Gl.h"

#include <lumor/D3D9.h>

struct SDL_Window;

namespace lg {

class Device;
class Surface;

class SwapChain {
public:
    // Fills in what the parameters leave to the device (a zero size is the window's, an
    // unknown format X8R8G8B8). False when the size is beyond what the device makes.
    static bool CompleteParams(SDL_Window* window, D3DPRESENT_PARAMETERS& params);

    // Both need the device's context current. False when the back buffer cannot be made;
    // Release then frees what was.
    bool Create(Device* device, SDL_Window* window, const D3DPRESENT_PARAMETERS& params);
    void Release();
    // Drops the back buffer without GL calls, for when the context is already gone.
    void Forget();

    Surface* GetBackBuffer() const { return backBuffer_; }
    GLuint GetDepthBuffer() const { return depthBuffer_; }

    // Sets the swap interval of the controls when it is not the one set last.
    void ApplySwapInterval();
    // Blits the back buffer into the window, as large as fits in its proportions with
    // black bars around, and swaps. `scissored`: the scissor test is
    // on and clips blits too. Leaves the window's framebuffer bound for drawing.
    void Show(bool scissored);

private:
    SDL_Window* window_ = nullptr;
    Surface* backBuffer_ = nullptr;
    GLuint depthBuffer_ = 0;
    int appliedSwapInterval_ = -1;
};

}  // namespace lg
