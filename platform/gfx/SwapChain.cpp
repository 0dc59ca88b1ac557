/*
 * Makes the texture, framebuffer and optional depth buffer a device draws into, and puts the
 * finished picture in the window with a flipped blit. CompleteParams comes first, since Create
 * takes the size and format as given. A failed Create leaves its remains in the members, where
 * Release finds them. Show needs a back buffer and the window kept by Create.
 */
#include "SwapChain.h"

#include "Controls.h"
#include "Device.h"
#include "Letterbox.h"
#include "Surface.h"

#include <SDL.h>

#include <new>

namespace lg {

bool SwapChain::CompleteParams(SDL_Window* window, D3DPRESENT_PARAMETERS& params)
{
    // Each dimension is filled in by itself: 0 x 600 in a 1280 x 720 drawable becomes 1280 x 600.
    // A drawable of size 0 counts as 1, so the storage made later has a size.
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (params.BackBufferWidth == 0)
            params.BackBufferWidth = static_cast<UINT>(w > 0 ? w : 1);
        if (params.BackBufferHeight == 0)
            params.BackBufferHeight = static_cast<UINT>(h > 0 ? h : 1);
    }
    // Tested after the filling in, so a size taken from the window is held to the limit too; 16384
    // itself passes.
    if (params.BackBufferWidth > 16384 || params.BackBufferHeight > 16384)
        return false;
    if (params.BackBufferFormat == D3DFMT_UNKNOWN)
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
    return true;
}

bool SwapChain::Create(Device* device, SDL_Window* window, const D3DPRESENT_PARAMETERS& params)
{
    window_ = window;
    const UINT width = params.BackBufferWidth;
    const UINT height = params.BackBufferHeight;
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    device->BindTextureForUpload(texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 has storage. GL's default maximum of 1000 would leave the texture incomplete
    // under a mipmapping filter.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (params.EnableAutoDepthStencil) {
        gl.GenRenderbuffers(1, &depthBuffer_);
        gl.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                               static_cast<GLsizei>(height));
        gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // The device is also the container, so references to the back buffer count on the device, and
    // the surface itself is deleted directly by Release or Forget.
    backBuffer_ = new (std::nothrow)
        Surface(device, device, texture, 0, width, height, params.BackBufferFormat,
                D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE);
    // Until a surface holds it, the texture's name is known only here. The depth buffer is already
    // in its member and waits for Release.
    if (backBuffer_ == nullptr) {
        gl.DeleteTextures(1, &texture);
        return false;
    }
    return backBuffer_->CreateFramebuffer(depthBuffer_);
}

void SwapChain::Release()
{
    if (backBuffer_ != nullptr) {
        // Read before the delete, because the name goes with the surface.
        const GLuint texture = backBuffer_->GetTexture();
        delete backBuffer_;
        backBuffer_ = nullptr;
        gl.DeleteTextures(1, &texture);
    }
    if (depthBuffer_ != 0)
        gl.DeleteRenderbuffers(1, &depthBuffer_);
    depthBuffer_ = 0;
}

// Leaves both members empty, so a later Release finds nothing to delete and makes no GL call.
void SwapChain::Forget()
{
    delete backBuffer_;
    backBuffer_ = nullptr;
    depthBuffer_ = 0;
}

void SwapChain::ApplySwapInterval()
{
    const int interval = Controls::Get().swapInterval;
    if (interval == appliedSwapInterval_)
        return;
    // Late swap tearing (-1) is not everywhere; plain vsync is the fallback.
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval != 0)
        SDL_GL_SetSwapInterval(1);
    // Keeps the interval asked for, even when the fallback was set, so a refused one is not tried
    // again every frame.
    appliedSwapInterval_ = interval;
}

void SwapChain::Show(bool scissored)
{
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    // The scissor would cut both the clear of the bars and the blit.
    if (scissored)
        gl.Disable(GL_SCISSOR_TEST);
    const GLint width = static_cast<GLint>(backBuffer_->GetWidth());
    const GLint height = static_cast<GLint>(backBuffer_->GetHeight());
    // A window of another shape (full screen, or resized) shows the picture in
    // proportion with black bars, never stretched: the overlay's text is in it too.
    const Letterbox box = Letterbox::Fit(width, height, drawableWidth, drawableHeight);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, backBuffer_->GetFramebuffer());
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (!box.Fills(drawableWidth, drawableHeight)) {
        // Every frame: the window's buffers are swapped, and each one needs its bars.
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // The back buffer's first row is the image's top; the window's is its bottom.
    const GLint top = drawableHeight - box.y;
    // GL counts window rows from the bottom, so the destination runs downwards: a box at y 60,
    // 1080 high, in a drawable 1200 high goes from 1140 to 60. At equal size GL_NEAREST copies
    // pixels unchanged.
    gl.BlitFramebuffer(0, 0, width, height, box.x, top, box.x + box.width, top - box.height,
                       GL_COLOR_BUFFER_BIT,
                       box.width == width && box.height == height ? GL_NEAREST : GL_LINEAR);
    if (scissored)
        gl.Enable(GL_SCISSOR_TEST);
    ApplySwapInterval();
    SDL_GL_SwapWindow(window_);
}

}  // namespace lg
