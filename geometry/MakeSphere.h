#pragma once

#include "geometry/MeshVertex.h"

#include <cstdint>
#include <vector>

// The device-free step: n * n + 1 vertices and 6n(n - 1) indices (poles on z, +z first).
void ComputeSphere(float radius, int32_t subdivisions, std::vector<MeshVertex>& vertices,
                   std::vector<uint16_t>& indices);

// Latitude-longitude sphere; buffers created with usage 0.
void MakeSphere(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                uint32_t* vertexCount, uint32_t* triangleCount, float radius, int32_t subdivisions);
