/*
 * Copies finished meshes into device buffers for the shape builders. The old buffers go first,
 * then the counts are set, and only then is the device looked up. Counts are thus valid even when
 * no buffer was made, and callers must check the slots.
 */
#include "geometry/MeshUpload.h"

#include "core/SafeRelease.h"
#include "core/Visualizer.h"

IDirect3DDevice9* BuilderDevice()
{
    Visualizer* visualizer = TheVisualizer();
    return visualizer ? visualizer->GetDevice() : nullptr;
}

void UploadMesh(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                uint32_t* vertexCount, uint32_t* triangleCount, const MeshVertex* vertices,
                size_t numVertices, const uint16_t* indices, size_t numIndices, DWORD usage)
{
    // Old slot contents are read here, so callers must initialise the slots before the first call.
    SafeRelease(*vertexBuffer);
    SafeRelease(*indexBuffer);
    *vertexCount = static_cast<uint32_t>(numVertices);
    *triangleCount = static_cast<uint32_t>(numIndices / 3);

    IDirect3DDevice9* device = BuilderDevice();
    if (device == nullptr)
        return;
    const size_t vertexBytes = numVertices * sizeof(MeshVertex);
    if (vertexBytes > 0) {
        // Default-pool buffers do not survive a device reset: they must be released before it and
        // built again after.
        FillBuffer(vertexBuffer, vertices, vertexBytes, [&](IDirect3DVertexBuffer9** out) {
            return device->CreateVertexBuffer(static_cast<UINT>(vertexBytes), usage, kMeshVertexFvf,
                                              D3DPOOL_DEFAULT, out, nullptr);
        });
    }
    // Drops an incomplete last triangle: 10 indices give 3 triangles, 9 indices, 18 bytes.
    const size_t indexBytes = (numIndices / 3) * 3 * sizeof(uint16_t);
    if (indexBytes > 0) {
        FillBuffer(indexBuffer, indices, indexBytes, [&](IDirect3DIndexBuffer9** out) {
            return device->CreateIndexBuffer(static_cast<UINT>(indexBytes), usage, D3DFMT_INDEX16,
                                             D3DPOOL_DEFAULT, out, nullptr);
        });
    }
}
