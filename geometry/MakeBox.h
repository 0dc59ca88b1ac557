#pragma once

#include "geometry/MeshVertex.h"

#include <cstdint>

// Fixed storage for both box shapes: 24 vertices and at most 44 triangles.
struct BoxMesh {
    MeshVertex vertices[24];
    uint16_t indices[132];
    uint32_t indexCount = 0;
};

// The six faces of a box of half-extents a, b, c, each pushed out along its normal by d:
// four vertices per face in face order -z, +x, +z, -x, +y, -y, and two triangles per face.
void ComputeBoxFaces(float a, float b, float c, float d, BoxMesh* out);

// The device-free step: four vertices per face in face order -z, +x, +z, -x, +y, -y,
// each with its face's normal, and two triangles per face.
void ComputeBox(float a, float b, float c, BoxMesh* out);

// Box with half-extents a, b, c along x, y, z; write-only buffers.
void MakeBox(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
             uint32_t* vertexCount, uint32_t* triangleCount, float a, float b, float c);
