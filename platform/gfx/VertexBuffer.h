// A vertex buffer: a GpuBuffer owned by its device.
#pragma once

#include "GpuBuffer.h"
#include "RefCounted.h"

#include <lumor/D3D9.h>

namespace lg {

class Device;

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
public:
    static HRESULT Create(Device* device, UINT length, VertexBuffer** buffer);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    UINT GetSize() override { return storage_.GetSize(); }

    GLuint GetName() const { return storage_.GetName(); }
    Device* GetDevice() const { return device_; }

private:
    explicit VertexBuffer(Device* device);
    ~VertexBuffer() override;

    Device* device_;
    GpuBuffer storage_;
};

}  // namespace lg
