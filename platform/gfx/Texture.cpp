/*
 * Creates GL textures with storage for each mip level, fills RGBA8 ones from client memory and
 * hands out a surface per level. Create settles the parameters, allocates the storage and only
 * then builds the object, which from there on owns the GL name. Render targets get their surface
 * and framebuffer at once, so a failure there fails the creation. Surfaces are cached in
 * surfaces_, and the destructor deletes them before the GL name.
 */
#include "Texture.h"

#include "Device.h"
#include "GlErrorLog.h"
#include "MipChain.h"
#include "Surface.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

namespace lg {

namespace {

UINT LevelSize(UINT size, UINT level)
{
    // A chain runs until its longer side is 1, so the shorter one is held at 1: 256 x 64 at level
    // 7 is 2 x 1.
    return std::max(1u, size >> level);
}

// Counts the levels by the longer side: 256 x 64 gives 9. The largest accepted side, 16384, gives
// 15, which fits the kMaxLevels slots of surfaces_; a higher size limit has to keep that true.
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

}  // namespace

HRESULT Texture::Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, Texture** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    const bool floats = format == D3DFMT_A32B32G32R32F;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && !floats)
        return D3DERR_INVALIDCALL;
    const UINT chain = FullChain(width, height);
    // A render target gets one level whatever was asked; otherwise 0, -1 and counts beyond the
    // chain mean the full chain. For 256 x 256, 0 and 20 both become 9, and 3 stays 3.
    if ((usage & D3DUSAGE_RENDERTARGET) != 0)
        levels = 1;
    else if (levels == 0 || levels == static_cast<UINT>(-1) || levels > chain)
        levels = chain;
    if (!device->MakeCurrent())
        return D3DERR_INVALIDCALL;

    GLuint name = 0;
    gl.GenTextures(1, &name);
    device->BindTextureForUpload(name);
    for (UINT level = 0; level < levels; ++level)
        gl.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), floats ? GL_RGBA32F : GL_RGBA8,
                      static_cast<GLsizei>(LevelSize(width, level)),
                      static_cast<GLsizei>(LevelSize(height, level)), 0, GL_RGBA,
                      floats ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    // Bounding the chain keeps a one-level target complete under mipmapped filters.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    // glTexImage2D returns nothing, so a failed allocation shows only here, before an object is
    // built around the name.
    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR) {
        gl.DeleteTextures(1, &name);
        return error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    }

    Texture* created =
        new (std::nothrow) Texture(device, name, width, height, levels, usage, format);
    if (created == nullptr) {
        gl.DeleteTextures(1, &name);
        return E_OUTOFMEMORY;
    }
    if ((usage & D3DUSAGE_RENDERTARGET) != 0) {
        IDirect3DSurface9* surface = nullptr;
        const HRESULT hr = created->GetSurfaceLevel(0, &surface);
        if (FAILED(hr)) {
            // The object owns the name by now, so releasing it is the cleanup; deleting the name
            // here as well would do it twice.
            created->Release();
            return hr;
        }
        surface->Release();
    }
    *texture = created;
    return D3D_OK;
}

Texture::Texture(Device* device, GLuint name, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format)
    : device_(device), name_(name), width_(width), height_(height), levels_(levels), usage_(usage),
      format_(format)
{
    device_->AddRef();
}

Texture::~Texture()
{
    for (Surface*& surface : surfaces_) {
        delete surface;
        surface = nullptr;
    }
    // Without the device's context the name is left alone, as the call would reach another context
    // or none. The device is released last because it is used up to here.
    if (device_->MakeCurrent())
        gl.DeleteTextures(1, &name_);
    device_->Release();
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_)
        return D3DERR_INVALIDCALL;
    if (surfaces_[level] == nullptr) {
        Surface* made = new (std::nothrow)
            Surface(device_, this, name_, level, LevelSize(width_, level),
                    LevelSize(height_, level), format_, usage_, D3DRTYPE_SURFACE);
        if (made == nullptr)
            return E_OUTOFMEMORY;
        if ((usage_ & D3DUSAGE_RENDERTARGET) != 0 &&
            !made->CreateFramebuffer(device_->GetDepthBuffer())) {
            delete made;
            return D3DERR_NOTAVAILABLE;
        }
        // Stored only once its framebuffer exists, so a failed attempt leaves the slot null and
        // the next call starts anew.
        surfaces_[level] = made;
    }
    surfaces_[level]->AddRef();
    *surface = surfaces_[level];
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (desc == nullptr || level >= levels_)
        return D3DERR_INVALIDCALL;
    *desc = {format_,         D3DRTYPE_SURFACE,         usage_,
             D3DPOOL_DEFAULT, LevelSize(width_, level), LevelSize(height_, level)};
    return D3D_OK;
}

void Texture::Upload(const uint8_t* rgba)
{
    assert(format_ != D3DFMT_A32B32G32R32F);  // a float texture is only drawn into
    if (!device_->MakeCurrent())
        return;
    device_->BindTextureForUpload(name_);
    // Rows are width * 4 bytes without padding; an alignment of 8 left by other code would skip 4
    // bytes after each row of an odd width.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                     static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (levels_ > 1 && !MipChain::Exact(width_, height_)) {
        gl.GenerateMipmap(GL_TEXTURE_2D);
    } else if (levels_ > 1) {
        // glGenerateMipmap's blit makes llvmpipe compile a shader that its cache never
        // keeps: about 200 ms of every start.
        std::vector<uint8_t> above;
        std::vector<uint8_t> level;
        const uint8_t* parent = rgba;
        for (UINT index = 1; index < levels_; ++index) {
            const UINT w = LevelSize(width_, index);
            const UINT h = LevelSize(height_, index);
            level.resize(static_cast<size_t>(w) * h * 4);
            MipChain::Halve(parent, LevelSize(width_, index - 1), LevelSize(height_, index - 1),
                            level.data());
            gl.TexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(index), 0, 0,
                             static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                             GL_UNSIGNED_BYTE, level.data());
            // The new level becomes the next parent, and the vector it replaces takes the next
            // result. An 8 x 8 image yields levels of 64, 16 and 4 bytes this way; without the
            // swap the next round would overwrite the pixels it reads.
            above.swap(level);
            parent = above.data();
        }
    }
    LG_GL_CHECK("Texture::Upload");
}

}  // namespace lg
