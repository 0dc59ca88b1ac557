// The two free functions of D3D9.h.
#include "Direct3D9.h"

#include <lumor/D3D9.h>

// A version other than D3D_SDK_VERSION gives null before SDL is touched; null also comes back when
// SDL video cannot start or memory runs out.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return lg::Direct3D9::Create();
}

// Returns string literals, so the caller must not free them, and never null: an unlisted code
// falls to the default text.
const char* DXGetErrorDescription(HRESULT hr)
{
    switch (hr) {
    case D3D_OK: return "No error occurred.";
    case E_FAIL: return "An undetermined error occurred.";
    case E_OUTOFMEMORY: return "Ran out of memory.";
    case E_INVALIDARG: return "An invalid parameter was passed to the returning function.";
    case D3DERR_NOTAVAILABLE: return "This device does not support the queried technique.";
    case D3DERR_INVALIDCALL: return "Invalid call.";
    case D3DERR_NOTFOUND: return "The requested item was not found.";
    case D3DERR_OUTOFVIDEOMEMORY: return "Out of video memory.";
    case D3DXERR_INVALIDDATA: return "The data is invalid.";
    default: return "Unknown error";
    }
}
