#pragma once

#include "geometry/QuadVertex.h"

#include <cstdint>

// The device-free step: corner k at vertex k, texture coordinates (0,1) (1,1) (0,0) (1,0).
void ComputeQuad(const D3DXVECTOR3& corner0, const D3DXVECTOR3& corner1, const D3DXVECTOR3& corner2,
                 const D3DXVECTOR3& corner3, QuadVertex out[4]);

// Four-vertex quad for a two-triangle strip; the old buffer in the slot is released first.
void MakeQuad(IDirect3DVertexBuffer9** vertexBuffer, uint32_t* vertexCount, D3DXVECTOR3 corner0,
              D3DXVECTOR3 corner1, D3DXVECTOR3 corner2, D3DXVECTOR3 corner3);
