// The Direct3D object: SDL video kept up while it lives, the adapter queries and
// device creation.
#pragma once

#include "RefCounted.h"

#include <lumor/D3D9.h>

namespace lg {

class Direct3D9 final : public RefCounted<IDirect3D9> {
public:
    // Null when SDL video cannot start.
    static Direct3D9* Create();

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

private:
    Direct3D9() = default;
    ~Direct3D9() override;

    bool glLibrary_ = false;
};

}  // namespace lg
