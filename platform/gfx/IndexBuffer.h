// An index buffer of 16-bit indices: a GpuBuffer owned by its device.
#pragma once

#include "GpuBuffer.h"
#include "RefCounted.h"

#include <lumor/D3D9.h>

namespace lg {

class Device;

class IndexBuffer final : public RefCounted<IDirect3DIndexBuffer9> {
public:
    static HRESULT Create(Device* device, UINT length, IndexBuffer** buffer);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    UINT GetSize() override { return storage_.GetSize(); }

    GLuint GetName() const { return storage_.GetName(); }
    Device* GetDevice() const { return device_; }

private:
    explicit IndexBuffer(Device* device);
    ~IndexBuffer() override;

    Device* device_;
    GpuBuffer storage_;
};

}  // namespace lg
