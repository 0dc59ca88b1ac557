// The D3DX creation functions: textures (empty, or decoded from a JPEG resource) and
// effects (from a resource or from text).
#include "Blob.h"
#include "Device.h"
#include "Effect.h"
#include "Texture.h"

#include <lumor/D3DX9.h>

#include <turbojpeg.h>

#include <string>
#include <vector>

namespace {

// The bytes of an RT_RCDATA resource of `module`, or false.
bool FindData(HMODULE module, LPCSTR resource, const uint8_t*& data, DWORD& size)
{
    HRSRC found = FindResourceA(module, resource, RT_RCDATA);
    if (found == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    // A borrowed pointer into the resource; the callers read it and do not free it.
    data = static_cast<const uint8_t*>(LockResource(loaded));
    size = SizeofResource(module, found);
    return data != nullptr && size > 0;
}

// Overwrites *errors without releasing what it held, so the callers set it to null first. The
// caller of the creation function owns the buffer and releases it.
void GiveErrors(ID3DXBuffer** errors, const std::string& text)
{
    if (errors != nullptr)
        *errors = lg::Blob::FromText(text);
}

}  // namespace

// Turns D3DX's "choose for me" values into Direct3D's: D3DX_DEFAULT levels become 0, Direct3D 9's
// request for the full mip chain, and an unknown format becomes 32-bit colour with alpha.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (device == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    return device->CreateTexture(width, height, mipLevels == D3DX_DEFAULT ? 0 : mipLevels, usage,
                                 format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : format, pool, texture,
                                 nullptr);
}

// The JPEG is decoded into a temporary RGBA image before the texture is made, so bad data costs no
// GL object. After the argument check, *texture stays null on every failure.
HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* device, HMODULE module, LPCSTR resource,
                                       IDirect3DTexture9** texture)
{
    if (device == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const uint8_t* data = nullptr;
    DWORD size = 0;
    if (!FindData(module, resource, data, size))
        return D3DERR_NOTFOUND;

    tjhandle decoder = tjInitDecompress();
    if (decoder == nullptr)
        return E_OUTOFMEMORY;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    std::vector<uint8_t> rgba;
    // The header is read first because the buffer is sized from it. The limit of 16384 a side
    // keeps that buffer at 1 GiB or less (16384 x 16384 x 4), whatever size the data claims.
    bool decoded =
        tjDecompressHeader3(decoder, data, size, &width, &height, &subsampling, &colorspace) == 0 &&
        width > 0 && height > 0 && width <= 16384 && height <= 16384;
    if (decoded) {
        rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        // Rows top first: v = 0 is the image's top, as it is for render targets.
        decoded = tjDecompress2(decoder, data, size, rgba.data(), width, 0, height, TJPF_RGBA,
                                TJFLAG_ACCURATEDCT) == 0;
    }
    // Freed before the result is looked at, so success and failure share the one release.
    tjDestroy(decoder);
    if (!decoded)
        return D3DXERR_INVALIDDATA;

    lg::Texture* created = nullptr;
    // The cast requires a device made by this platform. JPEG carries no alpha, so the format is
    // the one whose fourth byte is unused.
    const HRESULT hr =
        lg::Texture::Create(static_cast<lg::Device*>(device), static_cast<UINT>(width),
                            static_cast<UINT>(height), 0, 0, D3DFMT_X8R8G8B8, &created);
    if (FAILED(hr))
        return hr;
    created->Upload(rgba.data());
    *texture = created;
    return D3D_OK;
}

// Defines, include handler, flags and pool are accepted for the signature's sake and ignored. The
// compile log reaches the caller only when creation fails; on success *errors stays null.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* text, UINT length, const D3DXMACRO*,
                         ID3DXInclude*, DWORD, ID3DXEffectPool*, ID3DXEffect** effect,
                         ID3DXBuffer** errors)
{
    // Cleared ahead of the argument check, so a caller that looks at *errors after an invalid call
    // finds null and not an old pointer.
    if (errors != nullptr)
        *errors = nullptr;
    if (device == nullptr || text == nullptr || effect == nullptr)
        return D3DERR_INVALIDCALL;
    *effect = nullptr;
    std::string log;
    lg::Effect* created = nullptr;
    const HRESULT hr = lg::Effect::Create(static_cast<lg::Device*>(device),
                                          static_cast<const char*>(text), length, &created, log);
    if (FAILED(hr)) {
        GiveErrors(errors, log);
        return hr;
    }
    *effect = created;
    return D3D_OK;
}

HRESULT D3DXCreateEffectFromResourceA(IDirect3DDevice9* device, HMODULE module, LPCSTR resource,
                                      const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                                      ID3DXEffectPool* pool, ID3DXEffect** effect,
                                      ID3DXBuffer** errors)
{
    // Both outputs are cleared here as well, because a missing resource returns before
    // D3DXCreateEffect could do it.
    if (errors != nullptr)
        *errors = nullptr;
    if (effect != nullptr)
        *effect = nullptr;
    const uint8_t* data = nullptr;
    DWORD size = 0;
    if (!FindData(module, resource, data, size)) {
        GiveErrors(errors, "effect resource not found");
        return D3DERR_NOTFOUND;
    }
    // The device and the effect pointer are checked in there, so with a null device a missing
    // resource is still reported as D3DERR_NOTFOUND.
    return D3DXCreateEffect(device, data, size, defines, include, flags, pool, effect, errors);
}
