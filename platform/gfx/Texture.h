// A 2D RGBA8 texture with its mip chain, or a 32-bit float RGBA one; render targets
// have one level and a framebuffer on it. Level surfaces are made on first request and
// live as long.
#pragma once

#include "Gl.h"
#include "RefCounted.h"

#include <lumor/D3D9.h>

#include <array>

namespace lg {

class Device;
class Surface;

class Texture final : public RefCounted<IDirect3DTexture9> {
public:
    static HRESULT Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, Texture** texture);

    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    DWORD GetLevelCount() override { return levels_; }

    // Level 0 of an RGBA8 texture from its rows, top row first; the other levels are
    // generated from it.
    void Upload(const uint8_t* rgba);
    GLuint GetName() const { return name_; }
    Device* GetDevice() const { return device_; }

private:
    static constexpr UINT kMaxLevels = 16;

    Texture(Device* device, GLuint name, UINT width, UINT height, UINT levels, DWORD usage,
            D3DFORMAT format);
    ~Texture() override;

    Device* device_;
    GLuint name_;
    UINT width_;
    UINT height_;
    UINT levels_;
    DWORD usage_;
    D3DFORMAT format_;
    std::array<Surface*, kMaxLevels> surfaces_{};
};

}  // namespace lg
