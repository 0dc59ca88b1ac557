/*
 * Starts SDL video and keeps it up while the Direct3D object lives, answers queries for the
 * default adapter alone, and passes device creation on to Device::Create. Create and the
 * destructor mirror each other: what the first starts, the second stops in reverse order.
 */
#include "Direct3D9.h"

#include "Controls.h"
#include "Device.h"

#include <SDL.h>

#include <new>

namespace lg {

Direct3D9* Direct3D9::Create()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    Direct3D9* direct3d = new (std::nothrow) Direct3D9();
    if (direct3d == nullptr) {
        // SDL counts subsystem starts, and no destructor will run here to balance this one.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Keeps the GL library (and so the function table) loaded while devices live,
    // even when their windows go first.
    direct3d->glLibrary_ = SDL_GL_LoadLibrary(nullptr) == 0;
    return direct3d;
}

Direct3D9::~Direct3D9()
{
    // Unloads only what was loaded, since a failed load leaves the object usable for queries. It
    // comes before the video shutdown because SDL's GL loader belongs to the video subsystem.
    if (glLibrary_)
        SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (mode == nullptr || adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    SDL_DisplayMode desktop{};
    // The mode is filled only after SDL succeeds, so a failure leaves the caller's struct
    // untouched.
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return D3DERR_NOTAVAILABLE;
    mode->Width = static_cast<UINT>(desktop.w);
    mode->Height = static_cast<UINT>(desktop.h);
    mode->RefreshRate = static_cast<UINT>(desktop.refresh_rate);
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
}

// The adapter format, usage and resource type are ignored: a format gets the same answer for every
// use.
HRESULT Direct3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD,
                                     D3DRESOURCETYPE, D3DFORMAT checkFormat)
{
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    switch (checkFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_D16:
    case D3DFMT_D24S8:
    case D3DFMT_INDEX16: return D3D_OK;
    case D3DFMT_INST:
        // The driver switch of shader model 2.0 instancing; only that profile has it.
        return Controls::Get().capsProfile == CapsProfile::Vs20WithInst ? D3D_OK
                                                                        : D3DERR_NOTAVAILABLE;
    default: return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                                D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || params == nullptr)
        return D3DERR_INVALIDCALL;
    // The window in the parameters wins; the focus window is the fallback when that one is null.
    HWND window = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
    Device* created = nullptr;
    const HRESULT hr = Device::Create(this, window, params, &created);
    *device = created;
    return hr;
}

}  // namespace lg
