// The instanced mesh and the builders' uploads on a real device.
#include "support/FieldRun.h"

#include "field/SpectrumHistory.h"
#include "geometry/MakeBox.h"
#include "geometry/MakeChamferedBox.h"
#include "geometry/MakeQuad.h"
#include "geometry/MakeSphere.h"
#include "render/EffectCache.h"
#include "render/ShadowLight.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumortest;

namespace {

// Locking with offset and size 0 maps the whole buffer, and GetSize counts bytes, so half of it is
// the number of 16-bit indices: 360 bytes give 180. A null buffer or a failed lock gives an empty
// vector, so the caller's comparison fails instead of the test crashing.
std::vector<uint16_t> ReadIndices(IDirect3DIndexBuffer9* buffer)
{
    std::vector<uint16_t> indices;
    void* data = nullptr;
    if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return indices;
    const uint16_t* first = static_cast<const uint16_t*>(data);
    indices.assign(first, first + buffer->GetSize() / 2);
    buffer->Unlock();
    return indices;
}

// The count is compared first, so memcmp can't run past the end of a. The comparison is bitwise
// and stricter than float equality: 0.0f and -0.0f count as different.
bool SameVertices(const std::vector<MeshVertex>& a, const MeshVertex* b, size_t count)
{
    return a.size() == count && std::memcmp(a.data(), b, count * sizeof(MeshVertex)) == 0;
}

}  // namespace

TEST(InstancedMeshTest, BuildersUploadTheirArraysAndReplaceOldBuffers)
{
    FieldRun run;
    ASSERT_TRUE(run.started);

    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    uint32_t vertices = 0, triangles = 0;

    // With n = 6 subdivisions the sphere has n * n + 1 = 37 vertices and 2 * n * (n - 1) = 60
    // triangles. At 32 bytes a vertex and three 2-byte indices a triangle, that makes 1184 and 360
    // bytes.
    MakeSphere(&vb, &ib, &vertices, &triangles, 20.0f, 6);
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(vertices, 37u);
    EXPECT_EQ(triangles, 60u);
    EXPECT_EQ(vb->GetSize(), 1184u);
    EXPECT_EQ(ib->GetSize(), 360u);
    std::vector<MeshVertex> sphereVertices;
    std::vector<uint16_t> sphereIndices;
    // The device-free builder gets the same arguments, so its arrays are the reference for what
    // must arrive in the buffers.
    ComputeSphere(20.0f, 6, sphereVertices, sphereIndices);
    EXPECT_TRUE(SameVertices(ReadBuffer<MeshVertex>(vb), sphereVertices.data(), 37));
    EXPECT_EQ(ReadIndices(ib), sphereIndices);

    // A rebuild gives up both old buffers: the extra references are then the last ones.
    IDirect3DVertexBuffer9* oldVb = vb;
    IDirect3DIndexBuffer9* oldIb = ib;
    // The extra references keep the old buffers alive across the rebuild, so their counts can
    // still be read. If the builder kept its own reference, the Release calls below would return 1
    // instead of 0.
    oldVb->AddRef();
    oldIb->AddRef();
    MakeChamferedBox(&vb, &ib, &vertices, &triangles, 10, 20, 30, 3);
    EXPECT_EQ(oldVb->Release(), 0u);
    EXPECT_EQ(oldIb->Release(), 0u);
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(vertices, 24u);
    EXPECT_EQ(triangles, 44u);
    // 24 vertices of 32 bytes make 768, and 44 triangles of three 2-byte indices make 264.
    EXPECT_EQ(vb->GetSize(), 768u);
    EXPECT_EQ(ib->GetSize(), 264u);
    BoxMesh box;
    ComputeChamferedBox(10, 20, 30, 3, &box);
    EXPECT_TRUE(SameVertices(ReadBuffer<MeshVertex>(vb), box.vertices, 24));
    EXPECT_EQ(ReadIndices(ib), std::vector<uint16_t>(box.indices, box.indices + 132));

    // vb and ib still hold the chamfered box here, so this call also goes through the replacement
    // path. The caller owns what it gets back and releases both at the end.
    MakeBox(&vb, &ib, &vertices, &triangles, 10, 20, 30);
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(triangles, 12u);
    EXPECT_EQ(ib->GetSize(), 72u);
    vb->Release();
    ib->Release();

    IDirect3DVertexBuffer9* quad = nullptr;
    uint32_t quadCount = 0;
    MakeQuad(&quad, &quadCount, {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0});
    ASSERT_TRUE(quad);
    EXPECT_EQ(quadCount, 4u);
    // A quad vertex is a position of three floats and a texture coordinate of two, 20 bytes, so
    // four take 80. There is no index buffer.
    EXPECT_EQ(quad->GetSize(), 80u);
    const std::vector<QuadVertex> read = ReadBuffer<QuadVertex>(quad);
    ASSERT_EQ(read.size(), 4u);
    // Vertex 2 is the upper left corner and has texture coordinate (0, 0), while vertex 1 at the
    // lower right has (1, 1). The v coordinate therefore grows downwards while y grows upwards.
    EXPECT_EQ(read[2].position, D3DXVECTOR3(-1, 1, 0));
    EXPECT_EQ(read[2].texCoord.x, 0.0f);
    EXPECT_EQ(read[2].texCoord.y, 0.0f);
    EXPECT_EQ(read[1].position, D3DXVECTOR3(1, -1, 0));
    EXPECT_EQ(read[1].texCoord.x, 1.0f);
    EXPECT_EQ(read[1].texCoord.y, 1.0f);
    IDirect3DVertexBuffer9* oldQuad = quad;
    // The same reference count check as for the mesh buffers, here for a builder with a single
    // buffer.
    oldQuad->AddRef();
    MakeQuad(&quad, &quadCount, {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0});
    EXPECT_EQ(oldQuad->Release(), 0u);
    ASSERT_TRUE(quad);
    quad->Release();
}

TEST(InstancedMeshTest, DeclarationAndStrides)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    const InstancedMesh* mesh = run.Mesh();
    ASSERT_NE(mesh->GetDeclaration(), nullptr);
    // Stream 0 holds position, normal and texture coordinate, 12 + 12 + 8 = 32 bytes. Stream 1
    // holds three floats and then four, 12 + 16 = 28 bytes.
    EXPECT_EQ(mesh->GetMeshStride(), 32u);
    EXPECT_EQ(mesh->GetInstanceStride(), 28u);

    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    // The count returned includes the end marker, so five real elements are reported as 6. It is
    // asserted before the loop reads that many entries.
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_TRUE(SUCCEEDED(mesh->GetDeclaration()->GetDeclaration(elements, &count)));
    ASSERT_EQ(count, 6u);
    // The instance data use TEXCOORD 1 and 2 because the mesh's own texture coordinate already
    // takes index 0. A vertex shader has to declare its inputs with these same usages and indices.
    const D3DVERTEXELEMENT9 expected[6] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 1},
        {1, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END(),
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(elements[i].Stream, expected[i].Stream) << i;
        EXPECT_EQ(elements[i].Offset, expected[i].Offset) << i;
        EXPECT_EQ(elements[i].Type, expected[i].Type) << i;
        EXPECT_EQ(elements[i].Usage, expected[i].Usage) << i;
        EXPECT_EQ(elements[i].UsageIndex, expected[i].UsageIndex) << i;
    }
}

TEST(InstancedMeshTest, InstanceBufferInListOrderOrReversed)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.Instancing());
    InstancedMesh mesh;
    // Each alpha equals its x, so a reversal that moved positions but left colours behind would
    // show up in the slots.
    for (float x : {1.0f, 2.0f, 3.0f})
        mesh.AddInstance({x, 0, 0}, {0.1f, 0.2f, 0.3f, x});
    mesh.CreateInstanceBuffer();
    ASSERT_NE(mesh.GetInstanceBuffer(), nullptr);
    EXPECT_EQ(mesh.GetInstanceBuffer()->GetSize(), 3u * 28u);

    struct Case {
        bool reverse;
        float x[3];
    };
    // The third fill asks for list order again after a reversed one. If reversing changed the list
    // itself, this last pass would find 3, 2, 1.
    for (const Case& c : {Case{false, {1, 2, 3}}, Case{true, {3, 2, 1}}, Case{false, {1, 2, 3}}}) {
        mesh.FillInstanceBuffer(c.reverse);
        const std::vector<InstanceRecord> slots =
            ReadBuffer<InstanceRecord>(mesh.GetInstanceBuffer());
        ASSERT_EQ(slots.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(slots[i].x, c.x[i]) << "reverse " << c.reverse << ", slot " << i;
            EXPECT_EQ(slots[i].a, c.x[i]) << "the whole record moves with it";
        }
    }
    mesh.Release();
}

TEST(InstancedMeshTest, WithoutInstancingThereIsNoInstanceBuffer)
{
    FieldRun run({.caps = lg::CapsProfile::Vs20NoInst});
    ASSERT_TRUE(run.started);
    // This has to hold before the null checks mean anything: with instancing available, a missing
    // buffer would be a failure.
    ASSERT_FALSE(run.Instancing());
    EXPECT_EQ(run.Mesh()->GetInstanceBuffer(), nullptr);
    InstancedMesh mesh;
    mesh.AddInstance({1, 2, 3}, {1, 1, 1, 1});
    mesh.CreateInstanceBuffer();
    // Filling must put up with the absent buffer, in reversed order too. The mesh does have an
    // instance, so an empty list is not the reason that nothing is created.
    mesh.FillInstanceBuffer(true);
    EXPECT_EQ(mesh.GetInstanceBuffer(), nullptr);
    mesh.Release();
}

TEST(InstancedMeshTest, GetInstanceChecksTheBound)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    InstancedMesh* mesh = run.Mesh();
    // 60 bands by 60 rows make 3600 records, so 3599 is the last index.
    ASSERT_EQ(mesh->GetInstanceCount(), 3600u);
    EXPECT_NE(mesh->GetInstance(3599), nullptr);
    EXPECT_EQ(mesh->GetInstance(3600), nullptr);
    // The largest size_t catches a bound check that adds one to the index: the sum would wrap to 0
    // and pass.
    EXPECT_EQ(mesh->GetInstance(static_cast<size_t>(-1)), nullptr);
    // Records are changed in place and stay where they are.
    InstanceRecord* last = mesh->GetInstance(3599);
    // The write goes through the returned pointer and is read back through a new lookup, which
    // would miss it if GetInstance handed out copies.
    last->z = 42.0f;
    EXPECT_EQ(mesh->GetInstance(3599), last);
    EXPECT_EQ(mesh->GetInstance(3599)->z, 42.0f);
}

TEST(InstancedMeshTest, BindEffectGivesTheFirstEffectBack)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    EffectCache* cache = run.Vis()->GetEffectCache();
    // The running field already uses effect 117, so the counts are compared with these starting
    // values and not with fixed numbers.
    const int32_t objectsBefore = cache->GetUseCount(117);
    const int32_t postBefore = cache->GetUseCount(116);
    ASSERT_GE(objectsBefore, 1);

    InstancedMesh mesh;
    mesh.BindEffect(117, "Objects", "Shadow");
    EXPECT_EQ(cache->GetUseCount(117), objectsBefore + 1);
    EXPECT_STREQ(mesh.GetColorTechnique(), "Objects");
    // Binding a second effect must give up the first. Effect 117 goes from its starting count n to
    // n + 1 and back to n, while 116 gains one use.
    mesh.BindEffect(116, "RenderTarget", "RenderTarget");
    EXPECT_EQ(cache->GetUseCount(117), objectsBefore);
    EXPECT_EQ(cache->GetUseCount(116), postBefore + 1);
    EXPECT_STREQ(mesh.GetShadowTechnique(), "RenderTarget");
    mesh.Release();
    EXPECT_EQ(cache->GetUseCount(116), postBefore);
    EXPECT_EQ(mesh.GetEffect(), nullptr);
    // The second call must not return the effect again, or the count of 116 would fall below its
    // starting value and take a use away from another holder.
    mesh.Release();  // twice is harmless
    EXPECT_EQ(cache->GetUseCount(116), postBefore);
}

TEST(InstancedMeshTest, ReleaseOfAnUnbuiltMesh)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    InstancedMesh mesh;
    mesh.Release();
    EXPECT_EQ(mesh.GetDeclaration(), nullptr);
    EXPECT_EQ(mesh.GetVertexBuffer(), nullptr);
    // Drawing with nothing built or bound draws nothing and touches nothing missing.
    mesh.AddInstance({0, 0, 0}, {1, 1, 1, 1});
    // One instance is in the list, so the passes can't return merely because there is nothing to
    // draw. They have to cope with the missing declaration, buffers and effect.
    mesh.DrawShadowPass();
    mesh.DrawColorPass();
    EXPECT_TRUE(lg::TakeGlErrors().empty());
}

TEST(InstancedMeshTest, FieldBuildsTheShapeOfItsObjectType)
{
    struct Case {
        int objType;
        uint32_t vertices, triangles;
        D3DXVECTOR3 vertex0;  // the first vertex shows the sizes that were passed
    };
    // A cell is 2300 / 60 = 38.33 wide. Half of that less 3 is 16.1667, the half extent of the
    // boxes.
    const float cx = 2300.0f / 120 - 3;
    // Vertex 0 tells the shapes apart. The chamfered box pushes its -z face out by the chamfer of
    // 3, to -19.1667; the sphere starts at its +z pole, one radius of 20.8333 up; the tall box of
    // type 7 has its face at -100.
    const Case cases[] = {
        {3, 24, 44, {-cx, cx, -cx - 3}},
        {0, 37, 60, {0, 0, 1500.0f / 72}},
        {7, 24, 12, {-cx, cx, -100}},
    };
    for (const Case& c : cases) {
        FieldRun run({.objType = c.objType});
        ASSERT_TRUE(run.started);
        const InstancedMesh* mesh = run.Mesh();
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices) << c.objType;
        EXPECT_EQ(mesh->GetTriangleCount(), c.triangles) << c.objType;
        const std::vector<MeshVertex> vertices = ReadBuffer<MeshVertex>(mesh->GetVertexBuffer());
        // This guards the reads of vertices[0] below: an unreadable buffer would give an empty
        // vector.
        ASSERT_EQ(vertices.size(), c.vertices) << c.objType;
        EXPECT_NEAR(vertices[0].position.x, c.vertex0.x, 1e-4f) << c.objType;
        EXPECT_NEAR(vertices[0].position.y, c.vertex0.y, 1e-4f) << c.objType;
        EXPECT_NEAR(vertices[0].position.z, c.vertex0.z, 1e-4f) << c.objType;
    }
}

TEST(InstancedMeshTest, UnknownObjectTypeDrawsNothing)
{
    FieldRun run({.objType = 9});
    ASSERT_TRUE(run.started);
    const InstancedMesh* mesh = run.Mesh();
    EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
    EXPECT_EQ(mesh->GetIndexBuffer(), nullptr);
    EXPECT_EQ(mesh->GetTriangleCount(), 0u);
    // Errors from start-up are dropped here, so the check after the loop covers just the three
    // frames.
    lg::TakeGlErrors();
    for (int i = 0; i < 3; ++i)
        run.Frame(FlatSpectrum(200));
    EXPECT_TRUE(lg::TakeGlErrors().empty());
    // The shadow map stays white: no object was drawn into it.
    std::vector<uint8_t> rgba;
    UINT width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel adds a reference to the surface, which is why it is released after the read.
    ASSERT_TRUE(
        SUCCEEDED(run.Vis()->GetShadowLight()->GetShadowMap()->GetSurfaceLevel(0, &surface)));
    ASSERT_TRUE(lg::ReadSurface(surface, rgba, width, height));
    surface->Release();
    // Bytes are counted, not pixels, so all four channels, alpha included, have to be 255.
    size_t notWhite = 0;
    for (uint8_t v : rgba)
        notWhite += v != 255;
    EXPECT_EQ(notWhite, 0u);
}
