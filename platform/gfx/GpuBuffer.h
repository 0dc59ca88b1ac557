// A GL buffer with a CPU shadow copy: Lock hands out the copy, the last Unlock
// uploads the range that was locked.
#pragma once

#include "Gl.h"

#include <lumor/D3D9.h>

#include <cstdint>
#include <vector>

namespace lg {

class Device;

class GpuBuffer {
public:
    GpuBuffer() = default;
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    // False when memory or the GL buffer could not be had.
    bool Create(Device* device, UINT length);
    void Destroy(Device* device);

    HRESULT Lock(UINT offset, UINT size, void** data);
    HRESULT Unlock(Device* device);
    UINT GetSize() const { return static_cast<UINT>(shadow_.size()); }
    GLuint GetName() const { return name_; }

private:
    GLuint name_ = 0;
    std::vector<uint8_t> shadow_;
    UINT locks_ = 0;
    UINT dirtyBegin_ = 0;
    UINT dirtyEnd_ = 0;
};

}  // namespace lg
