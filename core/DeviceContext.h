#pragma once

#include <lumor/D3D9.h>

#include <cstdint>

// The drawing device on a window: fixed states, shader checks, the instancing decision
// and the back buffer the post pass draws into.
class DeviceContext {
public:
    DeviceContext() = default;
    ~DeviceContext() { Release(); }
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // 0, or the failure code of the step that failed. `probe` forces a windowed device.
    HRESULT Create(HWND window, int32_t width, int32_t height, bool probe);
    // Back buffer, device, then the Direct3D object; safe to repeat.
    void Release();

    IDirect3DDevice9* GetDevice() const { return device; }
    IDirect3DSurface9* GetBackBuffer() const { return backBuffer; }
    bool IsInstancingSupported() const { return instancingSupported; }
    const D3DPRESENT_PARAMETERS& GetPresentParams() const { return presentParams; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }

private:
    HWND window = nullptr;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    D3DPRESENT_PARAMETERS presentParams{};
    HRESULT lastResult = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool instancingSupported = false;
};
