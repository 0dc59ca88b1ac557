/*
 * Creates, locks and frees the storage behind both vertex and index buffers. A buffer keeps a
 * reference on its device from constructor to destructor, so the device is still there when the GL
 * storage has to be freed.
 */
#include "DeviceBuffer.h"

#include "Device.h"
#include "IndexBuffer.h"
#include "VertexBuffer.h"

#include <new>
#include <type_traits>

namespace lg {

template <class Interface, class Derived>
HRESULT DeviceBuffer<Interface, Derived>::Create(Device* device, UINT length, Derived** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0)
        return D3DERR_INVALIDCALL;
    Derived* created = new (std::nothrow) Derived(device);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    // The object exists before its storage, so a failed allocation is undone through Release,
    // which also gives back the device reference.
    if (!created->storage_.Create(device, length)) {
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = created;
    return D3D_OK;
}

template <class Interface, class Derived>
DeviceBuffer<Interface, Derived>::DeviceBuffer(Device* device) : device_(device)
{
    device_->AddRef();
}

template <class Interface, class Derived>
DeviceBuffer<Interface, Derived>::~DeviceBuffer()
{
    // By address only: the derived part is already gone here, so no cast to it.
    if constexpr (std::is_same_v<Interface, IDirect3DVertexBuffer9>)
        device_->ForgetVertexBuffer(this);
    else
        device_->ForgetIndexBuffer(this);
    // Destroy still needs the device, so the reference goes last: it may be the one keeping the
    // device alive.
    storage_.Destroy(device_);
    device_->Release();
}

template <class Interface, class Derived>
HRESULT DeviceBuffer<Interface, Derived>::Lock(UINT offset, UINT size, void** data, DWORD)
{
    return storage_.Lock(offset, size, data);
}

template <class Interface, class Derived>
HRESULT DeviceBuffer<Interface, Derived>::Unlock()
{
    return storage_.Unlock(device_);
}

// The member bodies are visible only here, so both buffer kinds must be instantiated for other
// sources to link.
template class DeviceBuffer<IDirect3DVertexBuffer9, VertexBuffer>;
template class DeviceBuffer<IDirect3DIndexBuffer9, IndexBuffer>;

}  // namespace lg
