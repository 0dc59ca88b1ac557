// An index buffer of a device.
#pragma once

#include "DeviceBuffer.h"

namespace lg {

class IndexBuffer final : public DeviceBuffer<IDirect3DIndexBuffer9, IndexBuffer> {
    friend class DeviceBuffer<IDirect3DIndexBuffer9, IndexBuffer>;
    using DeviceBuffer::DeviceBuffer;
};

}  // namespace lg
