/*
 * Builds a textured quad of four vertices and uploads it without indices.
 */
#include "geometry/MakeQuad.h"

#include "core/SafeRelease.h"
#include "geometry/MeshUpload.h"

void ComputeQuad(const D3DXVECTOR3& corner0, const D3DXVECTOR3& corner1, const D3DXVECTOR3& corner2,
                 const D3DXVECTOR3& corner3, QuadVertex out[4])
{
    // A strip draws 0, 1, 2 and then 1, 2, 3, so corners 1 and 2 must be diagonal neighbours;
    // corners given around the outline would fold the quad.
    out[0] = {corner0, {0.0f, 1.0f}};
    out[1] = {corner1, {1.0f, 1.0f}};
    out[2] = {corner2, {0.0f, 0.0f}};
    out[3] = {corner3, {1.0f, 0.0f}};
}

void MakeQuad(IDirect3DVertexBuffer9** vertexBuffer, uint32_t* vertexCount, D3DXVECTOR3 corner0,
              D3DXVECTOR3 corner1, D3DXVECTOR3 corner2, D3DXVECTOR3 corner3)
{
    SafeRelease(*vertexBuffer);
    QuadVertex vertices[4];
    ComputeQuad(corner0, corner1, corner2, corner3, vertices);
    *vertexCount = 4;

    // Without a device the count still reads 4, so the buffer pointer tells whether there is
    // anything to draw.
    IDirect3DDevice9* device = BuilderDevice();
    if (device == nullptr)
        return;
    FillBuffer(vertexBuffer, vertices, sizeof(vertices), [&](IDirect3DVertexBuffer9** out) {
        return device->CreateVertexBuffer(sizeof(vertices), 0, kQuadVertexFvf, D3DPOOL_DEFAULT, out,
                                          nullptr);
    });
}
