/*
 * Checks that a camera keeps its view, projection and combined matrices in step with its
 * parameters. Expected matrices come from the D3DX right-handed functions or from worked values,
 * and are compared entry by entry with a tolerance. The combined matrix must equal view times
 * projection after every setter call, since callers read it without asking for an update.
 */
#include "render/Camera.h"

#include <gtest/gtest.h>

namespace {

// The tolerance grows with the expected entry: about 0.0001 near zero, but about 0.1 for an entry
// of 1000, where float rounding is coarser.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f * (1.0f + std::abs(b.m[r][c])))
                << "entry " << r + 1 << c + 1;
    }
}

void ExpectProductCurrent(const Camera& camera)
{
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &camera.GetView(), &camera.GetProjection());
    ExpectMatrixNear(camera.GetViewProjection(), product);
}

TEST(Camera, DefaultsAfterConstruction)
{
    Camera camera;
    EXPECT_EQ(camera.GetEye(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(camera.GetTarget(), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(camera.GetUp(), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(camera.GetFieldOfView(), 1.5707964f);
    EXPECT_EQ(camera.GetAspect(), 1.3f);
    EXPECT_EQ(camera.GetNear(), 0.1f);
    EXPECT_EQ(camera.GetFar(), 1000.0f);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovRH(&projection, 1.5707964f, 1.3f, 0.1f, 1000.0f);
    ExpectMatrixNear(camera.GetProjection(), projection);
}

TEST(Camera, ProjectionOfTheVisualizer)
{
    Camera camera;
    camera.SetProjection(1.5707964f, 1.3333334f, 80.0f, 3000.0f);
    EXPECT_EQ(camera.GetNear(), 80.0f);
    EXPECT_EQ(camera.GetFar(), 3000.0f);
    const D3DXMATRIX& p = camera.GetProjection();
    // The angle is 90 degrees, so _22 is 1 / tan(45°) = 1 and _11 is 1 / 1.3333 = 0.75. _33 is
    // 3000 / (80 - 3000) = -1.0274, and _43 is 80 times that.
    EXPECT_NEAR(p._11, 0.75f, 1e-6f);
    EXPECT_NEAR(p._22, 1.0f, 1e-6f);
    EXPECT_NEAR(p._33, -1.0273973f, 1e-6f);
    EXPECT_NEAR(p._34, -1.0f, 1e-6f);
    EXPECT_NEAR(p._43, -82.19178f, 1e-4f);
    EXPECT_EQ(p._44, 0.0f);
}

TEST(Camera, UpIsNormalisedOnlyBySetUp)
{
    Camera camera;
    camera.SetView({0, -1000, 400}, {0, 0, -200}, {0.5f, 0, 1});
    EXPECT_EQ(camera.GetUp(), D3DXVECTOR3(0.5f, 0, 1));
    camera.SetUp({0.5f, 0, 1});
    // (0.5, 0, 1) has length 1.118, and 0.5 / 1.118 = 0.447. SetView above stored the same vector
    // unscaled.
    EXPECT_NEAR(camera.GetUp().x, 0.4472136f, 1e-6f);
    EXPECT_EQ(camera.GetUp().y, 0.0f);
    EXPECT_NEAR(camera.GetUp().z, 0.8944272f, 1e-6f);
}

TEST(Camera, EverySetterKeepsTheProductCurrent)
{
    Camera camera;
    camera.SetView({0, -1000, 400}, {0, 0, -200}, {0, 0, 1});
    camera.SetProjection(1.5707964f, 1.3333334f, 80.0f, 3000.0f);
    ExpectProductCurrent(camera);

    // A copy, because the getter returns a reference and would otherwise be compared with itself
    // after the change.
    D3DXMATRIX view = camera.GetView();
    camera.SetProjection(1.0f, 2.0f, 10.0f, 500.0f);
    ExpectMatrixNear(camera.GetView(), view);  // projection alone changed
    ExpectProductCurrent(camera);

    D3DXMATRIX projection = camera.GetProjection();
    camera.SetEye({400, 1500, 390});
    ExpectProductCurrent(camera);
    camera.SetTarget({0, 0, 0});
    ExpectProductCurrent(camera);
    camera.SetUp({0, 0.5f, 1});
    ExpectProductCurrent(camera);
    ExpectMatrixNear(camera.GetProjection(), projection);

    D3DXMATRIX lookAt;
    // The up vector is read back because SetUp has normalised it.
    D3DXVECTOR3 eye(400, 1500, 390), target(0, 0, 0), up = camera.GetUp();
    D3DXMatrixLookAtRH(&lookAt, &eye, &target, &up);
    ExpectMatrixNear(camera.GetView(), lookAt);
}

}  // namespace
