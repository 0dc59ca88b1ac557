/*
 * Brings up a Direct3D 9 hardware device on a window and keeps what drawing needs from it. Create
 * works in dependency order: the Direct3D object, presentation parameters based on the desktop
 * format, the device, its render states, capability checks, then the back buffer. A failing step
 * returns at once and leaves earlier objects in their members, where Release, also run by the
 * destructor, finds them.
 */
#include "core/DeviceContext.h"

#include "core/SafeRelease.h"
#include "plugin/PluginSettings.h"

#include <cassert>

namespace {

void Warn(const char* text)
{
    MessageBoxA(nullptr, text, "Error", MB_ICONERROR);
}

}  // namespace

HRESULT DeviceContext::Create(HWND deviceWindow, int32_t backBufferWidth, int32_t backBufferHeight,
                              bool probe)
{
    // A second Create would overwrite the pointers and leak their references. Release empties
    // direct3d, so the check passes again after it.
    assert(!direct3d && "a DeviceContext is created once");
    width = backBufferWidth;
    height = backBufferHeight;
    window = deviceWindow;

    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d)
        return E_FAIL;

    D3DDISPLAYMODE mode{};
    direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);

    presentParams = D3DPRESENT_PARAMETERS{};
    presentParams.BackBufferWidth = static_cast<UINT>(width);
    presentParams.BackBufferHeight = static_cast<UINT>(height);
    presentParams.BackBufferFormat = mode.Format;
    presentParams.BackBufferCount = 1;
    presentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    presentParams.MultiSampleQuality = 0;
    presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParams.hDeviceWindow = window;
    // Full screen needs both the setting and a call that is not a probe: FullScreen=1 with probe
    // true still gives TRUE.
    presentParams.Windowed = Settings().FullScreen != 0 && !probe ? FALSE : TRUE;
    presentParams.EnableAutoDepthStencil = TRUE;
    presentParams.AutoDepthStencilFormat = D3DFMT_D16;
    presentParams.Flags = D3DPRESENTFLAG_DEVICECLIP;
    presentParams.FullScreen_RefreshRateInHz = 0;
    presentParams.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    lastResult =
        direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentParams, &device);
    if (FAILED(lastResult)) {
        // Keeps the slot empty for Release, whatever the failed call left in it.
        device = nullptr;
        return lastResult;
    }

    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    // The effect programs need these; an older device only gets a warning.
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    if (caps.VertexShaderVersion < D3DVS_VERSION(1, 0))
        Warn("Minimum vertex shader: 1.0");
    if (caps.PixelShaderVersion < D3DPS_VERSION(2, 0))
        Warn("Minimum pixel shader: 2.0");

    // Shader model 3.0 is enough by itself. A lower device, say 2.0, counts only if the driver
    // accepts the special D3DFMT_INST format, and then needs the switch below.
    if (caps.VertexShaderVersion >= D3DVS_VERSION(3, 0)) {
        instancingSupported = true;
    } else if (direct3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                           D3DRTYPE_SURFACE, D3DFMT_INST) == D3D_OK) {
        instancingSupported = true;
        // The driver's switch that turns this form of instancing on.
        device->SetRenderState(D3DRS_POINTSIZE, D3DFMT_INST);
    }

    // GetBackBuffer adds a reference, which Release must give back.
    lastResult = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(lastResult)) {
        backBuffer = nullptr;
        return lastResult;
    }
    return 0;
}

void DeviceContext::Release()
{
    // The surface belongs to the device and the device to the Direct3D object, so references go in
    // the reverse order of creation.
    SafeRelease(backBuffer);
    SafeRelease(device);
    SafeRelease(direct3d);
}
