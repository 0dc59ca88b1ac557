#include "geometry/MakeChamferedBox.h"

#include "geometry/MeshUpload.h"

void MakeChamferedBox(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                      uint32_t* vertexCount, uint32_t* triangleCount, float a, float b, float c,
                      float d)
{
    BoxMesh mesh;
    ComputeChamferedBox(a, b, c, d, &mesh);
    UploadMesh(vertexBuffer, indexBuffer, vertexCount, triangleCount, mesh.vertices, 24,
               mesh.indices, mesh.indexCount, D3DUSAGE_WRITEONLY);
}
