// The D3DX helpers against the formulas they follow, with the values the camera and
// the shadow light rely on.
#include <lumor/D3DX9.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathTest, PerspectiveAndOrthoMatchTheirFormulas)
{
    D3DXMATRIX p;
    // A field of view of pi/2 gives cot(45°) = 1 for _22, and the aspect of 4/3 divides that to
    // 0.75 for _11.
    D3DXMatrixPerspectiveFovRH(&p, 1.5707964f, 800.0f / 600.0f, 80.0f, 3000.0f);
    EXPECT_FLOAT_EQ(p._11, 0.75f);
    EXPECT_FLOAT_EQ(p._22, 1.0f);
    // Depth is 3000 / (80 - 3000) = -1.0273973, and _43 is that times the near plane, 80. The -1
    // in _34 copies -z into w, since a right-handed view looks along negative z.
    EXPECT_FLOAT_EQ(p._33, -1.0273973f);
    EXPECT_FLOAT_EQ(p._34, -1.0f);
    EXPECT_FLOAT_EQ(p._43, -82.19178f);
    EXPECT_FLOAT_EQ(p._44, 0.0f);

    D3DXMATRIX o;
    // The scales are 2 / 3500 and 2 / 1400. Depth is linear here: _33 is 1 / (10 - 3350) and _43
    // is 10 / (10 - 3350), so w stays 1.
    D3DXMatrixOrthoRH(&o, 3500.0f, 1400.0f, 10.0f, 3350.0f);
    EXPECT_FLOAT_EQ(o._11, 0.00057142857f);
    EXPECT_FLOAT_EQ(o._22, 0.0014285714f);
    EXPECT_FLOAT_EQ(o._33, -0.0002994012f);
    EXPECT_FLOAT_EQ(o._43, -0.0029940121f);
    EXPECT_FLOAT_EQ(o._44, 1.0f);
}

TEST(MathTest, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ)
{
    const D3DXVECTOR3 eye(10.0f, -20.0f, 5.0f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 5.0f);
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXMATRIX view;
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    // Points are row vectors, so the translation sits in the fourth row. A view matrix leaves w at
    // 1, so no divide is needed.
    auto transform = [&](const D3DXVECTOR3& p) {
        return D3DXVECTOR3(p.x * view._11 + p.y * view._21 + p.z * view._31 + view._41,
                           p.x * view._12 + p.y * view._22 + p.z * view._32 + view._42,
                           p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43);
    };
    const D3DXVECTOR3 e = transform(eye);
    EXPECT_NEAR(e.x, 0.0f, 1e-5f);
    EXPECT_NEAR(e.y, 0.0f, 1e-5f);
    EXPECT_NEAR(e.z, 0.0f, 1e-5f);
    const D3DXVECTOR3 t = transform(at);
    // The offset is (10, -20, 0), about 22.36 long, so the target must land at z = -22.36 on the
    // view axis.
    const D3DXVECTOR3 offset = eye - at;
    EXPECT_NEAR(t.x, 0.0f, 1e-4f);
    EXPECT_NEAR(t.y, 0.0f, 1e-4f);
    EXPECT_NEAR(t.z, -D3DXVec3Length(&offset), 1e-4f);
    // World up stays up in view space.
    EXPECT_GT(transform(at + up).y, t.y);
}

TEST(MathTest, MultiplyAppliesTheLeftMatrixFirstAndMayAlias)
{
    D3DXMATRIX translate;
    D3DXMatrixIdentity(&translate);
    translate._41 = 3.0f;
    D3DXMATRIX scale;
    D3DXMatrixIdentity(&scale);
    scale._11 = 2.0f;
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &translate, &scale);
    // The origin moves to 3 and is then doubled to 6. The opposite order would leave _41 at 3.
    EXPECT_FLOAT_EQ(product._41, 6.0f) << "translated first, then scaled";
    // The output is also the left operand here. Writing results straight into it would corrupt
    // elements still to be read, so the product made in a separate matrix is the reference.
    D3DXMatrixMultiply(&translate, &translate, &scale);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(translate.m[r][c], product.m[r][c]);
}

TEST(MathTest, VectorHelpers)
{
    const D3DXVECTOR3 x(1, 0, 0);
    const D3DXVECTOR3 y(0, 1, 0);
    D3DXVECTOR3 z;
    D3DXVec3Cross(&z, &x, &y);
    EXPECT_EQ(z, D3DXVECTOR3(0, 0, 1));
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&x, &y), 0.0f);
    D3DXVECTOR3 v(3, 0, 4);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
    D3DXVec3Normalize(&v, &v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    D3DXVECTOR3 zero(0, 0, 0);
    // Dividing by a length of zero would give 0 / 0, which is NaN.
    D3DXVec3Normalize(&zero, &zero);
    EXPECT_FALSE(std::isnan(zero.x)) << "a zero vector stays finite";
}

TEST(MathTest, DeclarationSizesAndErrorTexts)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                          {1, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    // Stream 0 holds 12 + 8 bytes and stream 1 holds 16 + 4. Stream 2 has no element, so its size
    // is 0.
    EXPECT_EQ(D3DXGetDeclVertexSize(elements, 0), 20u);
    EXPECT_EQ(D3DXGetDeclVertexSize(elements, 1), 20u);
    EXPECT_EQ(D3DXGetDeclVertexSize(elements, 2), 0u);

    for (const HRESULT hr :
         {E_FAIL, E_OUTOFMEMORY, E_INVALIDARG, D3DERR_NOTAVAILABLE, D3DERR_INVALIDCALL,
          D3DERR_NOTFOUND, D3DERR_OUTOFVIDEOMEMORY, D3DXERR_INVALIDDATA})
        EXPECT_STRNE(DXGetErrorDescription(hr), "Unknown error") << std::hex << hr;
    EXPECT_STREQ(DXGetErrorDescription(0x12345), "Unknown error");
}

}  // namespace
