/*
 * Creates vertex buffers and passes locking on to their storage, keeping the device referenced for
 * the buffer's whole life.
 */
#include "VertexBuffer.h"

#include "Device.h"

#include <new>

namespace lg {

HRESULT VertexBuffer::Create(Device* device, UINT length, VertexBuffer** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0)
        return D3DERR_INVALIDCALL;
    VertexBuffer* created = new (std::nothrow) VertexBuffer(device);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    if (!created->storage_.Create(device, length)) {
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = created;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device) : device_(device)
{
    device_->AddRef();
}

VertexBuffer::~VertexBuffer()
{
    // The device drops its bindings first, since they hold no reference, then the storage goes.
    // The device is released last because both steps use it.
    device_->ForgetVertexBuffer(this);
    storage_.Destroy(device_);
    device_->Release();
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD)
{
    return storage_.Lock(offset, size, data);
}

HRESULT VertexBuffer::Unlock()
{
    return storage_.Unlock(device_);
}

}  // namespace lg
