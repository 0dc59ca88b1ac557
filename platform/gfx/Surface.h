// A surface: a texture level or the back buffer. Its reference count is its
// container's (the texture, or the device for the back buffer), as in Direct3D.
// Render-target surfaces own the framebuffer that draws into them.
#pragma once

#include "Gl.h"

#include <lumor/D3D9.h>

namespace lg {

class Device;

class Surface final : public IDirect3DSurface9 {
public:
    // `container` carries the reference count; `texture` is the GL texture, `level` its
    // level. A framebuffer is made when `renderTarget` is set.
    Surface(Device* device, IUnknown* container, GLuint texture, UINT level, UINT width,
            UINT height, D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type);
    ~Surface() override;

    ULONG AddRef() override { return container_->AddRef(); }
    ULONG Release() override { return container_->Release(); }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    // False when the framebuffer could not be completed.
    bool CreateFramebuffer(GLuint depthBuffer);
    GLuint GetFramebuffer() const { return framebuffer_; }
    GLuint GetTexture() const { return texture_; }
    Device* GetDevice() const { return device_; }
    UINT GetWidth() const { return width_; }
    UINT GetHeight() const { return height_; }
    bool HasDepth() const { return hasDepth_; }

private:
    Device* device_;
    IUnknown* container_;
    GLuint texture_;
    UINT level_;
    UINT width_;
    UINT height_;
    D3DFORMAT format_;
    DWORD usage_;
    D3DRESOURCETYPE type_;
    GLuint framebuffer_ = 0;
    bool hasDepth_ = false;
};

}  // namespace lg
