/*
 * Closes the gaps that open when a box's faces are pushed outward. No vertices are added: bevels
 * and corners reuse the 24 face vertices, so shading blends from one face's normal to the next.
 * The index table therefore depends on the face and corner order in MakeBox.cpp.
 */
#include "geometry/MakeChamferedBox.h"

#include "geometry/MeshUpload.h"

namespace {

// Bevels along the +y face, along the -y face, around the y axis, then the corners.
constexpr uint16_t kChamferTriangles[96] = {
    0, 18, 1,  19, 18, 0,  4, 17, 5,  18, 17, 4,  8,  16, 9,  17, 16, 8,  12, 19, 13, 16, 19, 12,
    3, 2,  22, 3,  22, 23, 7, 6,  21, 7,  21, 22, 11, 10, 20, 11, 20, 21, 15, 14, 23, 15, 23, 20,
    1, 4,  7,  1,  7,  2,  5, 8,  11, 5,  11, 6,  9,  12, 15, 9,  15, 10, 13, 0,  3,  13, 3,  14,
    1, 18, 4,  5,  17, 8,  9, 16, 12, 13, 19, 0,  2,  7,  22, 6,  11, 21, 10, 15, 20, 14, 3,  23,
};

}  // namespace

void ComputeChamferedBox(float a, float b, float c, float d, BoxMesh* out)
{
    ComputeBoxFaces(a, b, c, d, out);
    // Triangle 1, 18, 4 joins the three copies of inner corner (a, b, -c), pushed along -z, +y and
    // +x.
    for (int i = 0; i < 96; ++i)
        out->indices[36 + i] = kChamferTriangles[i];
    // Replaces the 36 set by ComputeBoxFaces, which must run first.
    out->indexCount = 132;
}

void MakeChamferedBox(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                      uint32_t* vertexCount, uint32_t* triangleCount, float a, float b, float c,
                      float d)
{
    BoxMesh mesh;
    ComputeChamferedBox(a, b, c, d, &mesh);
    UploadMesh(vertexBuffer, indexBuffer, vertexCount, triangleCount, mesh.vertices, 24,
               mesh.indices, mesh.indexCount, D3DUSAGE_WRITEONLY);
}
