#pragma once

#include "geometry/MeshVertex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Creates a buffer with `create`, then locks it and copies `bytes` of `data` into it; on
// any failure the slot is left empty.
template <typename Buffer, typename Create>
void FillBuffer(Buffer** slot, const void* data, size_t bytes, Create create)
{
    Buffer* buffer = nullptr;
    if (FAILED(create(&buffer)) || buffer == nullptr)
        return;
    void* target = nullptr;
    if (FAILED(buffer->Lock(0, 0, &target, 0)) || target == nullptr) {
        buffer->Release();
        return;
    }
    std::memcpy(target, data, bytes);
    buffer->Unlock();
    *slot = buffer;
}

// The upload shared by the mesh builders. Both slots are released first; a buffer that
// cannot be created or locked leaves its slot empty, so the caller has nothing to draw.
void UploadMesh(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                uint32_t* vertexCount, uint32_t* triangleCount, const MeshVertex* vertices,
                size_t numVertices, const uint16_t* indices, size_t numIndices, DWORD usage);

// The device the builders create their buffers on: the Visualizer's, or null.
IDirect3DDevice9* BuilderDevice();
