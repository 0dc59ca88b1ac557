// A bare drawing device on a hidden window, for tests that run the effect programs
// without the rest of the plug-in, and a CPU model of the device's texture sampling.
#pragma once

#include <lumor/D3DX9.h>
#include <lumor/GfxHooks.h>

#include "core/SafeRelease.h"

#include <cstdint>
#include <vector>

namespace rendertest {

class RenderTestDevice {
public:
    RenderTestDevice() = default;
    ~RenderTestDevice() { Close(); }
    RenderTestDevice(const RenderTestDevice&) = delete;
    RenderTestDevice& operator=(const RenderTestDevice&) = delete;

    // Window, device of `width` by `height` with its depth buffer, culling off.
    bool Open(int width, int height);
    void Close();

    IDirect3DDevice9* Device() const { return device_; }
    // The test executable's own module, which holds the embedded resources.
    static HMODULE Module();

    ID3DXEffect* LoadEffect(int resourceId) const;
    // A render-target texture (and its level 0) of the given size.
    bool MakeTarget(UINT width, UINT height, IDirect3DTexture9** texture,
                    IDirect3DSurface9** surface) const;

private:
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// RGBA8 pixels read back from a surface, top row first.
struct Pixels {
    UINT width = 0;
    UINT height = 0;
    std::vector<uint8_t> rgba;
    bool Read(IDirect3DSurface9* surface);
    const uint8_t* At(UINT x, UINT y) const
    {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Pass 0 of `technique`: one draw of the two-triangle strip in `strip`.
void DrawStrip(IDirect3DDevice9* device, ID3DXEffect* effect, const char* technique,
               IDirect3DVertexBuffer9* strip, DWORD fvf, UINT stride);

enum class Address { Wrap, Border };

struct Color3 {
    float r = 0, g = 0, b = 0;
};

// Bilinear sampling of level 0 at (u, v), as a linear-filtering sampler reads it;
// the border is transparent black.
Color3 Sample(const Pixels& texture, float u, float v, Address address);

}  // namespace rendertest
