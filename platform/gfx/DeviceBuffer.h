// A vertex or an index buffer: a GpuBuffer owned by its device. The two differ only in
// the interface they present and in the device binding they leave when released.
#pragma once

#include "GpuBuffer.h"
#include "RefCounted.h"

#include <lumor/D3D9.h>

namespace lg {

class Device;

template <class Interface, class Derived>
class DeviceBuffer : public RefCounted<Interface> {
public:
    static HRESULT Create(Device* device, UINT length, Derived** buffer);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    UINT GetSize() override { return storage_.GetSize(); }

    GLuint GetName() const { return storage_.GetName(); }
    Device* GetDevice() const { return device_; }

protected:
    explicit DeviceBuffer(Device* device);
    ~DeviceBuffer() override;

private:
    Device* device_;
    GpuBuffer storage_;
};

}  // namespace lg
