/*
 * Makes index buffers that hold a reference on their device and leave locking and uploading to
 * their GpuBuffer storage.
 */
#include "IndexBuffer.h"

#include "Device.h"

#include <new>

namespace lg {

HRESULT IndexBuffer::Create(Device* device, UINT length, IndexBuffer** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0)
        return D3DERR_INVALIDCALL;
    IndexBuffer* created = new (std::nothrow) IndexBuffer(device);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    if (!created->storage_.Create(device, length)) {
        // The new object has one reference, so this runs the destructor, which also gives back the
        // device reference.
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = created;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device) : device_(device)
{
    device_->AddRef();
}

IndexBuffer::~IndexBuffer()
{
    device_->ForgetIndexBuffer(this);
    storage_.Destroy(device_);
    // Last, because the two steps above still use the device.
    device_->Release();
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD)
{
    return storage_.Lock(offset, size, data);
}

HRESULT IndexBuffer::Unlock()
{
    return storage_.Unlock(device_);
}

}  // namespace lg
