/*
 * Builds a box as six separate faces and uploads it. Neighbouring faces share no vertices, which
 * lets each keep its own flat normal. ComputeBoxFaces does the work for both box shapes: the plain
 * box passes d = 0, while the chamfered one pushes the faces apart and fills the gaps.
 */
#include "geometry/MakeBox.h"

#include "geometry/MeshUpload.h"

namespace {

struct Face {
    D3DXVECTOR3 normal;
    float corner[4][3];  // signs of the inner corner along x, y, z
};

// Face order -z, +x, +z, -x, +y, -y; the chamfered box's bevels index into it.
constexpr Face kFaces[6] = {
    {{0, 0, -1}, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}},
    {{1, 0, 0}, {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}}},
    {{0, 0, 1}, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {{-1, 0, 0}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
    {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
    {{0, -1, 0}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},
};

// Six indices per face, where corner k of a face is vertex face * 4 + k. The last face lists its
// corners in the same x, z order as the +y face, so its triangles run backwards to keep the
// winding outward.
constexpr uint16_t kFaceTriangles[36] = {
    0,  1,  3,  1,  2,  3,  7,  4,  6,  6,  4,  5,  8,  10, 11, 8,  9,  10,
    12, 13, 15, 13, 14, 15, 16, 17, 18, 16, 18, 19, 20, 23, 22, 22, 21, 20,
};

}  // namespace

void ComputeBoxFaces(float a, float b, float c, float d, BoxMesh* out)
{
    for (int face = 0; face < 6; ++face) {
        const Face& f = kFaces[face];
        for (int k = 0; k < 4; ++k) {
            MeshVertex& vertex = out->vertices[face * 4 + k];
            // With a, b, c = 1, 2, 3 and d = 0.5, vertex 0 is (-1, 2, -3 - 0.5): only the axis of
            // the normal moves.
            vertex.position = {f.corner[k][0] * a + f.normal.x * d,
                               f.corner[k][1] * b + f.normal.y * d,
                               f.corner[k][2] * c + f.normal.z * d};
            vertex.normal = f.normal;
            vertex.texCoord = {0.0f, 0.0f};
        }
    }
    for (int i = 0; i < 36; ++i)
        out->indices[i] = kFaceTriangles[i];
    out->indexCount = 36;
}

void ComputeBox(float a, float b, float c, BoxMesh* out)
{
    ComputeBoxFaces(a, b, c, 0.0f, out);
}

void MakeBox(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
             uint32_t* vertexCount, uint32_t* triangleCount, float a, float b, float c)
{
    BoxMesh mesh;
    ComputeBox(a, b, c, &mesh);
    UploadMesh(vertexBuffer, indexBuffer, vertexCount, triangleCount, mesh.vertices, 24,
               mesh.indices, mesh.indexCount, D3DUSAGE_WRITEONLY);
}
