#include "geometry/MakeBox.h"

#include "geometry/MakeChamferedBox.h"
#include "geometry/MeshUpload.h"

namespace {

struct Face {
    D3DXVECTOR3 normal;
    float corner[4][3];  // signs of the inner corner along x, y, z
};

// Face order -z, +x, +z, -x, +y, -y; the plain and the chamfered box share it.
constexpr Face kFaces[6] = {
    {{0, 0, -1}, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}},
    {{1, 0, 0}, {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}}},
    {{0, 0, 1}, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {{-1, 0, 0}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
    {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
    {{0, -1, 0}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},
};

constexpr uint16_t kFaceTriangles[36] = {
    0, 1, 3, 1, 2, 3, 7, 4, 6, 6, 4, 5, 8, 10, 11, 8, 9, 10,
    12, 13, 15, 13, 14, 15, 16, 17, 18, 16, 18, 19, 20, 23, 22, 22, 21, 20,
};

// Bevels along the +y face, along the -y face, around the y axis, then the corners.
constexpr uint16_t kChamferTriangles[96] = {
    0, 18, 1, 19, 18, 0, 4, 17, 5, 18, 17, 4, 8, 16, 9, 17, 16, 8, 12, 19, 13, 16, 19, 12,
    3, 2, 22, 3, 22, 23, 7, 6, 21, 7, 21, 22, 11, 10, 20, 11, 20, 21, 15, 14, 23, 15, 23, 20,
    1, 4, 7, 1, 7, 2, 5, 8, 11, 5, 11, 6, 9, 12, 15, 9, 15, 10, 13, 0, 3, 13, 3, 14,
    1, 18, 4, 5, 17, 8, 9, 16, 12, 13, 19, 0, 2, 7, 22, 6, 11, 21, 10, 15, 20, 14, 3, 23,
};

void ComputeFaces(float a, float b, float c, float d, BoxMesh* out)
{
    for (int face = 0; face < 6; ++face) {
        const Face& f = kFaces[face];
        for (int k = 0; k < 4; ++k) {
            MeshVertex& vertex = out->vertices[face * 4 + k];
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

}  // namespace

void ComputeBox(float a, float b, float c, BoxMesh* out)
{
    ComputeFaces(a, b, c, 0.0f, out);
}

void ComputeChamferedBox(float a, float b, float c, float d, BoxMesh* out)
{
    ComputeFaces(a, b, c, d, out);
    for (int i = 0; i < 96; ++i)
        out->indices[36 + i] = kChamferTriangles[i];
    out->indexCount = 132;
}

void MakeBox(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
             uint32_t* vertexCount, uint32_t* triangleCount, float a, float b, float c)
{
    BoxMesh mesh;
    ComputeBox(a, b, c, &mesh);
    UploadMesh(vertexBuffer, indexBuffer, vertexCount, triangleCount, mesh.vertices, 24,
               mesh.indices, mesh.indexCount, D3DUSAGE_WRITEONLY);
}
