/*
 * Sets up a Direct3D 9 device on a window that is never shown, runs single effect passes on it,
 * and models texture filtering on the CPU. Open has to succeed before LoadEffect or MakeTarget,
 * since both use its device. A test can draw with DrawStrip into a surface from MakeTarget, fetch
 * the result with Pixels::Read, and work out the expected colours from a source image with Sample.
 */
#include "RenderTestDevice.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>

namespace rendertest {

namespace {

constexpr const char* kClassName = "LumorRenderTest";

bool RegisterTestClass()
{
    // The static initialiser runs once per process, because registering the same class name again
    // would fail. A failure is remembered as well.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = RenderTestDevice::Module();
        wc.lpszClassName = kClassName;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

}  // namespace

HMODULE RenderTestDevice::Module()
{
    static HMODULE module = static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
    return module;
}

bool RenderTestDevice::Open(int width, int height)
{
    // Lets one object be opened repeatedly. When a later step fails, whatever was already made
    // stays in the members until the next Close, which the destructor also calls.
    Close();
    if (!RegisterTestClass())
        return false;
    window_ = CreateWindowExA(0, kClassName, "render test", WS_OVERLAPPEDWINDOW, 0, 0, width,
                              height, nullptr, nullptr, Module(), nullptr);
    if (!window_)
        return false;
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_)
        return false;
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = static_cast<UINT>(width);
    params.BackBufferHeight = static_cast<UINT>(height);
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window_;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_)))
        return false;
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    lg::TakeGlErrors();
    return true;
}

void RenderTestDevice::Close()
{
    // Released in reverse order of creation: the device was made from d3d_ and presents to the
    // window.
    SafeRelease(device_);
    SafeRelease(d3d_);
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
}

ID3DXEffect* RenderTestDevice::LoadEffect(int resourceId) const
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffectFromResourceA(device_, Module(), MAKEINTRESOURCEA(resourceId),
                                               nullptr, nullptr, D3DXSHADER_OPTIMIZATION_LEVEL3,
                                               nullptr, &effect, &errors);
    // The compiler can also leave messages after a success, so the buffer is released either way
    // but printed only on failure. The explicit length keeps the print within the buffer.
    if (errors) {
        if (FAILED(hr))
            std::fprintf(stderr, "%.*s\n", static_cast<int>(errors->GetBufferSize()),
                         static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    return SUCCEEDED(hr) ? effect : nullptr;
}

bool RenderTestDevice::MakeTarget(UINT width, UINT height, IDirect3DTexture9** texture,
                                  IDirect3DSurface9** surface) const
{
    if (FAILED(D3DXCreateTexture(device_, width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                 D3DPOOL_DEFAULT, texture)))
        return false;
    // The surface is a reference of its own, so the caller releases both it and the texture.
    return SUCCEEDED((*texture)->GetSurfaceLevel(0, surface));
}

void DrawStrip(IDirect3DDevice9* device, ID3DXEffect* effect, const char* technique,
               IDirect3DVertexBuffer9* strip, DWORD fvf, UINT stride)
{
    effect->SetTechnique(technique);
    device->SetFVF(fvf);
    device->SetStreamSource(0, strip, 0, stride);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    effect->EndPass();
    effect->End();
}

bool Pixels::Read(IDirect3DSurface9* surface)
{
    // The size check is what lets At index any pixel inside width and height.
    return lg::ReadSurface(surface, rgba, width, height) &&
           rgba.size() == size_t{width} * height * 4;
}

Color3 Sample(const Pixels& texture, float u, float v, Address address)
{
    const int w = static_cast<int>(texture.width), h = static_cast<int>(texture.height);
    // Texel centres lie at half positions, hence the 0.5. With w = 4 and u = 0.5, x is 1.5, so
    // texels 1 and 2 count half each.
    const float x = u * static_cast<float>(w) - 0.5f;
    const float y = v * static_cast<float>(h) - 0.5f;
    // Floor, not truncation, keeps the weights in 0 to 1 left of the first centre: u = 0 gives x =
    // -0.5, x0 = -1 and fx = 0.5.
    const float x0f = std::floor(x), y0f = std::floor(y);
    const float fx = x - x0f, fy = y - y0f;
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    auto texel = [&](int tx, int ty, int channel) -> float {
        if (address == Address::Wrap) {
            // The remainder of a negative number is negative in C++, so w is added before the
            // second one: with w = 4, -1 becomes 3.
            tx = ((tx % w) + w) % w;
            ty = ((ty % h) + h) % h;
        } else if (tx < 0 || tx >= w || ty < 0 || ty >= h) {
            return 0.0f;
        }
        return texture.At(static_cast<UINT>(tx), static_cast<UINT>(ty))[channel] / 255.0f;
    };
    float out[3];
    for (int c = 0; c < 3; ++c) {
        const float top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
        const float bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return {out[0], out[1], out[2]};
}

}  // namespace rendertest
