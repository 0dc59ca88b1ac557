#pragma once

#include <lumor/D3DX9.h>

// The vertex of the post-processing quad.
struct QuadVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR2 texCoord;
};
static_assert(sizeof(QuadVertex) == 20, "QuadVertex is read by the device as 20 packed bytes");

constexpr DWORD kQuadVertexFvf = D3DFVF_XYZ | D3DFVF_TEX1;  // 0x102
