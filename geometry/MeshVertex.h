#pragma once

#include <lumor/D3DX9.h>

// The vertex of every object mesh; stream 0 of the instanced mesh's declaration.
struct MeshVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DXVECTOR2 texCoord;
};
static_assert(sizeof(MeshVertex) == 32, "MeshVertex is read by the device as 32 packed bytes");

constexpr DWORD kMeshVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112
