// An instanced draw split over several contexts and merged by depth leaves the pixels one
// context leaves, where the merge is hardest: instances that tie in depth across the
// slices' edges, and instances on the far plane, at the depth the target was cleared to.
#include "GfxTestSupport.h"

#include <cstring>

namespace gfxtest {
namespace {

const char kInstanceEffect[] = R"(
@param float4x4 matVP

@struct VS_INPUT_INST
    float4 vPos : POSITION
    float3 m1 : TEXCOORD1
    float4 vColor : TEXCOORD2
@end

@struct VS_OUTPUT
    float4 Position : POSITION
    float4 Color : TEXCOORD4
@end

VS_OUTPUT InstVS(VS_INPUT_INST i)
{
    VS_OUTPUT o;
    o.Position = mul(float4(i.vPos.xyz + i.m1, 1.0), matVP);
    o.Color = i.vColor;
    return o;
}

float4 ColorPS(VS_OUTPUT i)
{
    return i.Color;
}

@technique Objects
    pass P0 vertex=InstVS pixel=ColorPS
@end
)";

struct Instance {
    float x, y, z, r, g, b, a;
};

// Squares of 0.5 by 0.5: a row of eight at one depth, each overlapping the next, so every
// slice's edge falls between two that tie; two nearer ones early in the list, which later
// slices must not cover; and two on the far plane, drawn where nothing else is.
const Instance kInstances[] = {
    {-0.7f, 0.6f, 1.0f, 1, 0, 0, 1},    {-0.6f, 0.0f, 0.2f, 0, 1, 1, 1},
    {-0.8f, 0.0f, 0.5f, 1, 0, 0, 1},    {-0.6f, 0.0f, 0.5f, 0, 1, 0, 1},
    {-0.4f, 0.0f, 0.5f, 0, 0, 1, 1},    {-0.2f, 0.0f, 0.5f, 1, 1, 0, 1},
    {0.0f, 0.0f, 0.5f, 1, 0, 1, 1},     {0.2f, 0.0f, 0.5f, 0, 1, 1, 1},
    {0.4f, 0.0f, 0.5f, 1, 1, 1, 1},     {0.6f, 0.0f, 0.5f, 0.5f, 0.5f, 1, 1},
    {0.5f, -0.1f, 0.3f, 0.5f, 0, 0, 1}, {0.7f, 0.6f, 1.0f, 0, 0.5f, 0, 1},
};
constexpr UINT kCount = sizeof kInstances / sizeof kInstances[0];

class SplitFrameTest : public DeviceTest {
protected:
    void TearDown() override
    {
        lg::SetSplitContexts(0);
        DeviceTest::TearDown();
    }

    // The instances drawn once into an offscreen target with depth, after the device's
    // first frame, split over `contexts`; the target's pixels.
    Image Draw(int contexts)
    {
        // The count is read when the device first splits, so each gets a device of its own.
        DeviceTest::TearDown();
        lg::SetSplitContexts(contexts);
        SetUp();
        Image image;
        ID3DXEffect* effect = MakeEffect(kInstanceEffect);
        if (effect == nullptr)
            return image;
        const float mesh[] = {-0.25f, -0.25f, 0, 0.25f,  -0.25f, 0,
                              0.25f,  0.25f,  0, -0.25f, 0.25f,  0};
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        IDirect3DVertexBuffer9* vertices = MakeVertices(mesh, sizeof mesh);
        IDirect3DIndexBuffer9* indexBuffer = MakeIndices(indices, 6);
        IDirect3DVertexBuffer9* instances = MakeVertices(kInstances, sizeof kInstances);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
            {1, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        IDirect3DTexture9* target = nullptr;
        IDirect3DSurface9* surface = nullptr;
        if (device_->CreateVertexDeclaration(elements, &declaration) == D3D_OK &&
            device_->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &target, nullptr) == D3D_OK &&
            target->GetSurfaceLevel(0, &surface) == D3D_OK) {
            // Set-up is over once a frame is presented; only then are draws split.
            device_->Present(nullptr, nullptr, nullptr, nullptr);
            D3DXMATRIX vp;
            D3DXMatrixIdentity(&vp);
            effect->SetMatrix("matVP", &vp);
            device_->SetRenderTarget(0, surface);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
            device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | kCount);
            device_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
            device_->SetIndices(indexBuffer);
            device_->SetStreamSource(0, vertices, 0, 12);
            device_->SetStreamSource(1, instances, 0, sizeof(Instance));
            device_->SetVertexDeclaration(declaration);
            UINT passes = 0;
            effect->Begin(&passes, 0);
            effect->BeginPass(0);
            EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
            effect->EndPass();
            effect->End();
            image = Read(surface);
            device_->SetRenderTarget(0, backBuffer_);
        }
        if (surface != nullptr)
            surface->Release();
        if (target != nullptr)
            target->Release();
        if (declaration != nullptr)
            declaration->Release();
        instances->Release();
        indexBuffer->Release();
        vertices->Release();
        effect->Release();
        return image;
    }
};

TEST_F(SplitFrameTest, EveryCountLeavesThePixelsOfOneContext)
{
    const Image one = Draw(1);
    ASSERT_EQ(one.rgba.size(), size_t{kWidth} * kHeight * 4);
    // The fixture shows what it is for: the far squares drawn, the last of a tie on top.
    const Rgba farLeft = one.At(kWidth * 15 / 100, kHeight * 20 / 100);
    EXPECT_EQ(farLeft, (Rgba{255, 0, 0, 255})) << "the far square is not drawn";
    EXPECT_EQ(one.At(kWidth * 45 / 100, kHeight / 2), (Rgba{255, 0, 255, 255}))
        << "the last square of the tie is not on top";
    for (int contexts : {2, 3, 4}) {
        SCOPED_TRACE(contexts);
        const uint64_t splitBefore = lg::SplitDraws();
        const Image split = Draw(contexts);
        EXPECT_EQ(lg::SplitDraws(), splitBefore + 1) << "the draw was not split";
        ASSERT_EQ(split.rgba.size(), one.rgba.size());
        size_t differing = 0;
        for (size_t i = 0; i < one.rgba.size(); i += 4)
            differing += std::memcmp(&one.rgba[i], &split.rgba[i], 4) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        if (const char* dir = std::getenv("LUMOR_TEST_PNG_DIR"))
            WritePng(std::string(dir) + "/split-" + std::to_string(contexts) + ".png", split);
    }
}

}  // namespace
}  // namespace gfxtest
