// Hardware instancing driven by stream frequencies draws exactly what one draw per
// instance draws.
#include "GfxTestSupport.h"

#include <cstring>

namespace gfxtest {
namespace {

// The object program's two paths in miniature: pass 0 takes the offset as a world
// translation and the colour as a parameter, pass 1 reads both from stream 1.
const char kInstanceEffect[] = R"(
@param float4 vColor
@param float4x4 matWorld
@param float4x4 matVP

@struct VS_INPUT
    float4 vPos : POSITION
    float3 vNormal : NORMAL
    float2 vTexCoord : TEXCOORD0
@end

@struct VS_INPUT_INST
    float4 vPos : POSITION
    float3 vNormal : NORMAL
    float2 vTexCoord : TEXCOORD0
    float3 m1 : TEXCOORD1
    float4 vColor : TEXCOORD2
@end

@struct VS_OUTPUT
    float4 Position : POSITION
    float4 Color : TEXCOORD4
@end

VS_OUTPUT OneVS(VS_INPUT i)
{
    VS_OUTPUT o;
    o.Position = mul(mul(i.vPos, matWorld), matVP);
    o.Color = vColor * (0.5 + 0.5 * i.vNormal.z);
    return o;
}

VS_OUTPUT InstVS(VS_INPUT_INST i)
{
    VS_OUTPUT o;
    o.Position = mul(float4(i.vPos.xyz + i.m1, 1.0), matVP);
    o.Color = i.vColor * (0.5 + 0.5 * i.vNormal.z);
    return o;
}

float4 ColorPS(VS_OUTPUT i)
{
    return i.Color;
}

@technique Objects
    pass P0 vertex=OneVS pixel=ColorPS
    pass P0 vertex=InstVS pixel=ColorPS
@end
)";

// Has to match the declaration's stream 0 offsets 0, 12 and 24 and the 32-byte stride.
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Instance {
    float x, y, z, r, g, b, a;
};

class InstancingTest : public DeviceTest {};

// Draws four squares as one instanced call, then as four calls, and compares the two pictures byte
// for byte.
TEST_F(InstancingTest, InstancedDrawEqualsOneByOne)
{
    ID3DXEffect* effect = MakeEffect(kInstanceEffect);
    ASSERT_NE(effect, nullptr);

    // A small square, counter-clockwise on screen, plus overlapping instances at
    // different depths so the depth test takes part.
    const MeshVertex mesh[] = {{-0.2f, -0.2f, 0, 0, 0, 1, 0, 1},
                               {0.2f, -0.2f, 0, 0, 0, 1, 1, 1},
                               {0.2f, 0.2f, 0, 0, 0, 0, 1, 0},
                               {-0.2f, 0.2f, 0, 0, 0, 1, 0, 0}};
    // Both triangles share the diagonal from 0 to 2. Vertex 2 has a normal z of 0, which halves
    // its colour, so the shading across the square is compared too.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    // Depth decides differently in the two overlapping pairs: green at 0.4 comes after red at 0.2
    // and must be rejected, while yellow at 0.1 comes after blue at 0.6 and must cover it.
    const Instance instances[] = {{-0.5f, 0.3f, 0.2f, 1, 0, 0, 1},
                                  {-0.3f, 0.2f, 0.4f, 0, 1, 0, 1},
                                  {0.4f, -0.4f, 0.6f, 0, 0, 1, 1},
                                  {0.45f, -0.3f, 0.1f, 1, 1, 0, 0.5f}};
    constexpr UINT kCount = 4;
    IDirect3DVertexBuffer9* vertices = MakeVertices(mesh, sizeof mesh);
    IDirect3DIndexBuffer9* indexBuffer = MakeIndices(indices, 6);
    IDirect3DVertexBuffer9* instanceBuffer = MakeVertices(instances, sizeof instances);

    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {1, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    UINT count = 0;
    D3DVERTEXELEMENT9 readBack[MAXD3DDECLLENGTH];
    // The count includes the end marker, so five elements give 6. The sizes are the strides used
    // below: 24 + 8 = 32 and 12 + 16 = 28.
    ASSERT_EQ(declaration->GetDeclaration(readBack, &count), D3D_OK);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(D3DXGetDeclVertexSize(readBack, 0), 32u);
    EXPECT_EQ(D3DXGetDeclVertexSize(readBack, 1), 28u);

    // A view-projection that is not the identity: scale and a shift in depth.
    D3DXMATRIX vp;
    D3DXMatrixIdentity(&vp);
    vp._11 = 0.9f;
    vp._22 = 1.1f;
    // With row vectors this is added to z, taking the depths 0.1 to 0.6 to 0.2 to 0.7, still
    // inside the visible range.
    vp._43 = 0.1f;
    effect->SetMatrix("matVP", &vp);

    // Instanced: one draw.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Stream 0's geometry is repeated four times and stream 1 moves on by one element per repeat.
    // The draw call names only two triangles; the instance count comes from here.
    device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | kCount);
    device_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    device_->SetIndices(indexBuffer);
    device_->SetStreamSource(0, vertices, 0, 32);
    device_->SetStreamSource(1, instanceBuffer, 0, 28);
    device_->SetVertexDeclaration(declaration);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    EXPECT_EQ(passes, 2u);
    // Chosen by index, since both passes are called P0; index 1 is the one that reads stream 1.
    effect->BeginPass(1);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    effect->EndPass();
    effect->End();
    const Image instanced = ReadBackBuffer();

    // One by one: a draw per instance with the fixed vertex format.
    device_->SetStreamSourceFreq(0, 1);
    device_->SetStreamSourceFreq(1, 1);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    for (const Instance& instance : instances) {
        // The three offsets are overwritten on each turn, so they don't add up. Parameters are set
        // before BeginPass, because a change inside a pass would need CommitChanges.
        world._41 = instance.x;
        world._42 = instance.y;
        world._43 = instance.z;
        effect->SetMatrix("matWorld", &world);
        const D3DXVECTOR4 colour(instance.r, instance.g, instance.b, instance.a);
        effect->SetVector("vColor", &colour);
        // Replaces the declaration. A vertex format describes stream 0 alone, so the instance
        // buffer, still bound to stream 1, isn't read.
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device_->SetStreamSource(0, vertices, 0, 32);
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device_->SetIndices(indexBuffer);
        EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        effect->EndPass();
        effect->End();
    }
    const Image oneByOne = ReadBackBuffer();
    if (const char* dir = std::getenv("LUMOR_TEST_PNG_DIR"))
        WritePng(std::string(dir) + "/instanced.png", instanced);

    // One index walks both images below, so their sizes have to agree first.
    ASSERT_EQ(instanced.rgba.size(), oneByOne.rgba.size());
    size_t lit = 0;
    size_t differing = 0;
    for (size_t i = 0; i < instanced.rgba.size(); i += 4) {
        // Alpha is left out of the sum because the black clear already sets it to 255.
        lit += instanced.rgba[i] + instanced.rgba[i + 1] + instanced.rgba[i + 2] > 0 ? 1 : 0;
        differing += std::memcmp(&instanced.rgba[i], &oneByOne.rgba[i], 4) != 0 ? 1 : 0;
    }
    // Two empty pictures would be equal too. Each square covers about 11.5 by 10.6 pixels, so with
    // the overlaps taken off some 360 should be lit.
    EXPECT_GT(lit, 200u) << "the instances were not drawn";
    EXPECT_EQ(differing, 0u);

    declaration->Release();
    instanceBuffer->Release();
    indexBuffer->Release();
    vertices->Release();
    effect->Release();
}

}  // namespace
}  // namespace gfxtest
