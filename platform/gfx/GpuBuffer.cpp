/*
 * Keeps a buffer's bytes in CPU memory and mirrors them to GL. Create fills both with zeros, Lock
 * gives out pointers into the copy and widens one dirty range, and the Unlock that ends the last
 * nested lock uploads that range. The copy keeps its size after Create, so locked pointers stay
 * valid.
 */
#include "GpuBuffer.h"

#include "Device.h"
#include "GlErrorLog.h"

#include <algorithm>
#include <new>

namespace lg {

bool GpuBuffer::Create(Device* device, UINT length)
{
    try {
        shadow_.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!device->MakeCurrent())
        return false;
    gl.GenBuffers(1, &name_);
    device->BindCopyBuffer(name_);
    gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), shadow_.data(),
                  GL_DYNAMIC_DRAW);
    // BufferData reports a failed allocation only through the error flag.
    if (gl.GetError() == GL_OUT_OF_MEMORY) {
        gl.DeleteBuffers(1, &name_);
        name_ = 0;
        return false;
    }
    return true;
}

void GpuBuffer::Destroy(Device* device)
{
    if (name_ != 0 && device->MakeCurrent())
        gl.DeleteBuffers(1, &name_);
    name_ = 0;
}

HRESULT GpuBuffer::Lock(UINT offset, UINT size, void** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    const UINT length = GetSize();
    if (offset > length)
        return D3DERR_INVALIDCALL;
    if (size == 0)
        size = length - offset;
    // Compared by subtraction, as offset + size could wrap. With length 100 and offset 40, size 0
    // has become 60, and size 70 fails.
    if (size > length - offset)
        return D3DERR_INVALIDCALL;
    if (locks_ == 0) {
        dirtyBegin_ = offset;
        dirtyEnd_ = offset + size;
    } else {
        // Nested locks of 10 to 20 and 50 to 60 upload 10 to 60, the gap included.
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, offset + size);
    }
    ++locks_;
    *data = shadow_.data() + offset;
    return D3D_OK;
}

HRESULT GpuBuffer::Unlock(Device* device)
{
    if (locks_ == 0)
        return D3DERR_INVALIDCALL;
    if (--locks_ > 0)
        return D3D_OK;
    if (dirtyEnd_ > dirtyBegin_ && device->MakeCurrent()) {
        device->BindCopyBuffer(name_);
        gl.BufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(dirtyBegin_),
                         static_cast<GLsizeiptr>(dirtyEnd_ - dirtyBegin_),
                         shadow_.data() + dirtyBegin_);
        LG_GL_CHECK("Unlock");
    }
    return D3D_OK;
}

}  // namespace lg
