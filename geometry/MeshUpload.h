#pragma once

#include "geometry/MeshVertex.h"

#include <cstddef>
#include <cstdint>

// The upload shared by the mesh builders. Both slots are released first; a buffer that
// cannot be created or locked leaves its slot empty, so the caller has nothing to draw.
void UploadMesh(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                uint32_t* vertexCount, uint32_t* triangleCount, const MeshVertex* vertices,
                size_t numVertices, const uint16_t* indices, size_t numIndices, DWORD usage);

// Releases the buffer in a slot and empties it.
void ReleaseVertexBuffer(IDirect3DVertexBuffer9** slot);
void ReleaseIndexBuffer(IDirect3DIndexBuffer9** slot);

// The device the builders create their buffers on: the Visualizer's, or null.
IDirect3DDevice9* BuilderDevice();
