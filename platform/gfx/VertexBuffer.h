// A vertex buffer of a device.
#pragma once

#include "DeviceBuffer.h"

namespace lg {

class VertexBuffer final : public DeviceBuffer<IDirect3DVertexBuffer9, VertexBuffer> {
    friend class DeviceBuffer<IDirect3DVertexBuffer9, VertexBuffer>;
    using DeviceBuffer::DeviceBuffer;
};

}  // namespace lg
