#pragma once

#include "geometry/MakeBox.h"

// The device-free step: the box's 24 face vertices pushed out by d, the 12 face
// triangles, then 24 bevel and 8 corner triangles between them.
void ComputeChamferedBox(float a, float b, float c, float d, BoxMesh* out);

// Box of inner half-extents a, b, c with every edge and corner cut off at distance d.
void MakeChamferedBox(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                      uint32_t* vertexCount, uint32_t* triangleCount, float a, float b, float c,
                      float d);
