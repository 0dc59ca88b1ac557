// The light's direction, eye and orthographic view-projection (no device needed).
#include "render/ShadowLight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DXVECTOR4 Transform(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR4 r;
    r.x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    r.y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    r.z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
    r.w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
    return r;
}

}  // namespace

TEST(ShadowLightTest, StartsWhiteWithNoDirection)
{
    ShadowLight light;
    EXPECT_EQ(light.GetColor(), D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(light.GetDirection(), D3DXVECTOR3(0, 0, 0));
    // Without a Visualizer there is no device and so no shadow map; the pass is a no-op.
    EXPECT_EQ(light.GetShadowMap(), nullptr);
    light.RenderShadowPass();

    light.SetColor(0.25f, 0.5f, 0.75f, 0.125f);
    EXPECT_EQ(light.GetColor(), D3DXVECTOR4(0.25f, 0.5f, 0.75f, 0.125f));
}

TEST(ShadowLightTest, StartUpDirectionGivesTheLightBox)
{
    ShadowLight light;
    light.SetDirection(-0.3f, -0.5f, -0.2f);

    const D3DXVECTOR3& d = light.GetDirection();
    EXPECT_NEAR(d.x, -0.48666427f, 1e-6f);
    EXPECT_NEAR(d.y, -0.8111071f, 1e-6f);
    EXPECT_NEAR(d.z, -0.32444283f, 1e-6f);

    const D3DXVECTOR3& eye = light.GetLightEye();
    EXPECT_NEAR(eye.x, 875.99567f, 1e-3f);
    EXPECT_NEAR(eye.y, 1459.9928f, 1e-3f);
    EXPECT_NEAR(eye.z, 683.99707f, 1e-3f);

    const D3DXMATRIX& p = light.GetLightProjection();
    EXPECT_NEAR(p._11, 0.00057142857f, 1e-10f);
    EXPECT_NEAR(p._22, 0.0014285714f, 1e-10f);
    EXPECT_NEAR(p._33, -0.0002994012f, 1e-10f);
    EXPECT_NEAR(p._43, -0.0029940121f, 1e-9f);
    EXPECT_EQ(p._44, 1.0f);
    EXPECT_EQ(p._34, 0.0f);
    EXPECT_EQ(p._41, 0.0f);
    EXPECT_EQ(p._42, 0.0f);

    // View then projection: the aim point sits in the middle of the map at depth
    // (1800 - 10) / 3340, the origin a little deeper.
    const D3DXMATRIX& vp = light.GetLightViewProjection();
    const D3DXVECTOR4 aim = Transform(D3DXVECTOR3(0, 0, 100), vp);
    EXPECT_NEAR(aim.x, 0.0f, 1e-5f);
    EXPECT_NEAR(aim.y, 0.0f, 1e-5f);
    EXPECT_NEAR(aim.z, 0.5359281f, 1e-5f);
    EXPECT_NEAR(aim.w, 1.0f, 1e-6f);
    const D3DXVECTOR4 origin = Transform(D3DXVECTOR3(0, 0, 0), vp);
    EXPECT_NEAR(origin.z, 0.5456f, 1e-4f);
    // The eye itself lies on the near side of the box, at depth -10 / 3340.
    const D3DXVECTOR4 atEye = Transform(eye, vp);
    EXPECT_NEAR(atEye.z, -0.0029940121f, 1e-5f);
    // 1750 units across the line of sight reaches the box's edge.
    const D3DXVECTOR3 side(-d.y, d.x, 0.0f);  // horizontal, perpendicular to d
    const float sideLength = std::sqrt(side.x * side.x + side.y * side.y);
    const D3DXVECTOR3 edge(side.x / sideLength * 1750.0f, side.y / sideLength * 1750.0f, 100.0f);
    EXPECT_NEAR(std::fabs(Transform(edge, vp).x), 1.0f, 1e-4f);
}

TEST(ShadowLightTest, DirectionIsNormalisedAndRebuildsTheMatrix)
{
    ShadowLight light;
    light.SetDirection(0.0f, -3.0f, 0.0f);
    EXPECT_EQ(light.GetDirection(), D3DXVECTOR3(0, -1, 0));
    EXPECT_NEAR(light.GetLightEye().y, 1800.0f, 1e-3f);
    EXPECT_NEAR(light.GetLightEye().z, 100.0f, 1e-3f);
    const D3DXMATRIX first = light.GetLightViewProjection();

    light.SetDirection(-0.3f, -0.5f, -0.2f);
    EXPECT_NE(light.GetLightViewProjection()._11, first._11);
}
