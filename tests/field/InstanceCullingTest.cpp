// The culling tests must never drop a box that can show a point: leaving one out would
// change the picture. They should drop the boxes plainly out of sight.
#include "field/InstanceCulling.h"
#include "field/InstancedMesh.h"
#include "geometry/MakeChamferedBox.h"
#include "geometry/MakeSphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float kHalfPi = 1.5707964f;

// The Visualizer's first view: from behind the field's near edge, looking down across it.
D3DXMATRIX CameraViewProjection()
{
    const D3DXVECTOR3 eye(0.0f, -1000.0f, 400.0f), target(0.0f, 0.0f, -200.0f), up(0, 0, 1);
    D3DXMATRIX view, projection, vp;
    D3DXMatrixLookAtRH(&view, &eye, &target, &up);
    D3DXMatrixPerspectiveFovRH(&projection, kHalfPi, 4.0f / 3.0f, 80.0f, 3000.0f);
    D3DXMatrixMultiply(&vp, &view, &projection);
    return vp;
}

D3DXMATRIX LightViewProjection()
{
    const D3DXVECTOR3 eye(540.0f, 900.0f, 460.0f), target(0.0f, 0.0f, 100.0f), up(0, 0, 1);
    D3DXMATRIX view, projection, vp;
    D3DXMatrixLookAtRH(&view, &eye, &target, &up);
    D3DXMatrixOrthoRH(&projection, 3500.0f, 1400.0f, 10.0f, 3350.0f);
    D3DXMatrixMultiply(&vp, &view, &projection);
    return vp;
}

D3DXVECTOR4 Clip(const D3DXMATRIX& m, float x, float y, float z)
{
    D3DXVECTOR4 c;
    c.x = x * m._11 + y * m._21 + z * m._31 + m._41;
    c.y = x * m._12 + y * m._22 + z * m._32 + m._42;
    c.z = x * m._13 + y * m._23 + z * m._33 + m._43;
    c.w = x * m._14 + y * m._24 + z * m._34 + m._44;
    return c;
}

InstanceRecord At(float x, float y, float z)
{
    return {x, y, z, 1.0f, 1.0f, 1.0f, 1.0f};
}

// Whether any point of a lattice through the box lands inside the window, at a depth the
// device keeps.
bool LatticeShows(const D3DXMATRIX& vp, const NdcRect& window, const InstanceRecord& r,
                  const D3DXVECTOR3& half)
{
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            for (int k = 0; k <= kSteps; ++k) {
                const D3DXVECTOR4 c = Clip(vp, r.x + half.x * (2.0f * i / kSteps - 1.0f),
                                           r.y + half.y * (2.0f * j / kSteps - 1.0f),
                                           r.z + half.z * (2.0f * k / kSteps - 1.0f));
                if (c.w > 0.0f && c.z >= 0.0f && c.z <= c.w && c.x >= window.xLow * c.w &&
                    c.x <= window.xHigh * c.w && c.y >= window.yLow * c.w &&
                    c.y <= window.yHigh * c.w)
                    return true;
            }
    return false;
}

NdcRect Hull(const NdcRect& a, float x0, float x1, float y0, float y1)
{
    return {std::min(a.xLow, x0), std::max(a.xHigh, x1), std::min(a.yLow, y0),
            std::max(a.yHigh, y1)};
}

void ExpectNear(const NdcRect& a, const NdcRect& b, float tolerance)
{
    EXPECT_NEAR(a.xLow, b.xLow, tolerance);
    EXPECT_NEAR(a.xHigh, b.xHigh, tolerance);
    EXPECT_NEAR(a.yLow, b.yLow, tolerance);
    EXPECT_NEAR(a.yHigh, b.yHigh, tolerance);
}

// The light as the Visualizer aims it: orthographic, from far along -direction.
D3DXMATRIX LightAlong(const D3DXVECTOR3& direction)
{
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &direction);
    const D3DXVECTOR3 aim(0.0f, 0.0f, 100.0f), up(0, 0, 1);
    const D3DXVECTOR3 eye = aim - d * 1800.0f;
    D3DXMATRIX view, projection, vp;
    D3DXMatrixLookAtRH(&view, &eye, &aim, &up);
    D3DXMatrixOrthoRH(&projection, 3500.0f, 1400.0f, 10.0f, 3350.0f);
    D3DXMatrixMultiply(&vp, &view, &projection);
    return vp;
}

}  // namespace

TEST(InstanceCullingTest, OfPixelsMapsRowsDownFromTheTop)
{
    const NdcRect whole = NdcRect::OfPixels(0, 0, 800, 600, 800, 600, 0.0f);
    EXPECT_FLOAT_EQ(whole.xLow, -1.0f);
    EXPECT_FLOAT_EQ(whole.xHigh, 1.0f);
    EXPECT_FLOAT_EQ(whole.yLow, -1.0f);
    EXPECT_FLOAT_EQ(whole.yHigh, 1.0f);
    // The top quarter's rows, two pixels wider on each side.
    const NdcRect top = NdcRect::OfPixels(0, 0, 800, 150, 800, 600, 2.0f);
    EXPECT_FLOAT_EQ(top.yHigh, 1.0f + 4.0f / 600.0f);
    EXPECT_FLOAT_EQ(top.yLow, 0.5f - 4.0f / 600.0f);
    EXPECT_FLOAT_EQ(top.xLow, -1.0f - 4.0f / 800.0f);
}

TEST(InstanceCullingTest, PlainCases)
{
    const D3DXVECTOR3 half(15.0f, 15.0f, 15.0f);
    const NdcRect whole = NdcRect::OfPixels(0, 0, 800, 600, 800, 600, 2.0f);
    const NdcRect middle = NdcRect::OfPixels(0, 200, 800, 400, 800, 600, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        InstanceRecord record;
        const NdcRect* window;
        bool shows;
    } cases[] = {
        {"ahead, at the centre", At(0, 0, -200), &whole, true},
        {"behind the eye", At(0, -1500, 400), &whole, false},
        {"around the eye", At(0, -1000, 400), &whole, false},
        {"straddling the near plane", At(0, -931, 359), &whole, true},
        {"far to the left", At(-3000, -200, 0), &whole, false},
        {"beyond the far plane", At(0, 3500, -1200), &whole, false},
        {"below the middle rows, near the eye", At(0, -900, 0), &middle, false},
        {"the same box in the whole picture", At(0, -900, 0), &whole, true},
        {"not a number", At(nan, 0, 0), &middle, true},
    };
    const D3DXMATRIX vp = CameraViewProjection();
    for (const Case& c : cases) {
        InstanceCulling culling;
        culling.SetView(vp, *c.window, half);
        EXPECT_EQ(culling.MayShow(c.record), c.shows) << c.what;
        // The table's expectations agree with the points of the box themselves.
        if (!std::isnan(c.record.x)) {
            EXPECT_EQ(LatticeShows(vp, *c.window, c.record, half), c.shows) << c.what;
        }
    }
}

TEST(InstanceCullingTest, NeverDropsABoxThatShows)
{
    const D3DXMATRIX vp = CameraViewProjection();
    const NdcRect middle = NdcRect::OfPixels(0, 140, 800, 460, 800, 600, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-2500.0f, 2500.0f), size(1.0f, 200.0f);
    int shown = 0, dropped = 0;
    for (int i = 0; i < 3000; ++i) {
        const D3DXVECTOR3 half(size(random), size(random), size(random));
        const InstanceRecord r = At(place(random), place(random), place(random) * 0.3f);
        InstanceCulling culling;
        culling.SetView(vp, middle, half);
        const bool shows = LatticeShows(vp, middle, r, half);
        if (shows) {
            ASSERT_TRUE(culling.MayShow(r)) << "box at " << r.x << ", " << r.y << ", " << r.z;
        }
        shown += shows;
        dropped += !culling.MayShow(r);
    }
    // Most random boxes are out of sight, and the tests see that.
    EXPECT_GT(shown, 100);
    EXPECT_GT(dropped, 1500);
}

TEST(InstanceCullingTest, FootprintHoldsEveryCornerInTheLight)
{
    const D3DXMATRIX light = LightViewProjection();
    const D3DXVECTOR3 half(20.0f, 12.0f, 90.0f);
    InstanceCulling culling;
    culling.SetLight(light, half);
    const InstanceRecord r = At(300.0f, -450.0f, 40.0f);
    const NdcRect f = culling.Footprint(r);
    NdcRect corners = InstanceCulling::Nothing();
    for (int k = 0; k < 8; ++k) {
        const D3DXVECTOR4 c =
            Clip(light, r.x + (k & 1 ? half.x : -half.x), r.y + (k & 2 ? half.y : -half.y),
                 r.z + (k & 4 ? half.z : -half.z));
        corners = Hull(corners, c.x, c.x, c.y, c.y);
    }
    // The box is the corners' hull, so its footprint is theirs.
    ExpectNear(f, corners, 1e-5f);

    // A perspective light gives no bounded footprint.
    InstanceCulling perspective;
    perspective.SetLight(CameraViewProjection(), half);
    EXPECT_TRUE(std::isinf(perspective.Footprint(r).xHigh));
}

TEST(InstanceCullingTest, KeptListsKeepTheirOrder)
{
    const D3DXVECTOR3 half(15.0f, 15.0f, 15.0f);
    InstanceCulling culling;
    culling.SetView(CameraViewProjection(), NdcRect::OfPixels(0, 0, 800, 600, 800, 600, 2.0f),
                    half);
    culling.SetLight(LightViewProjection(), half);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Shown, behind the eye, shown, shown.
    const InstanceRecord records[4] = {At(-100, 0, 0), At(0, -1500, 400), At(200, 300, 0),
                                       At(0, 0, -200)};
    InstanceRecord out[5];
    NdcRect read;
    for (const bool reverse : {false, true}) {
        ASSERT_EQ(culling.KeepShown(records, 4, reverse, out, &read), 3u);
        const int order[2][3] = {{0, 2, 3}, {3, 2, 0}};
        NdcRect hull = InstanceCulling::Nothing();
        for (int k = 0; k < 3; ++k) {
            const InstanceRecord& expected = records[order[reverse][k]];
            EXPECT_EQ(out[k].x, expected.x) << "reverse " << reverse << ", slot " << k;
            const NdcRect f = culling.Footprint(expected);
            hull = Hull(hull, f.xLow, f.xHigh, f.yLow, f.yHigh);
        }
        ExpectNear(read, hull, 1e-6f);
    }

    // What meets the footprint of one record: the record itself, not a far one, and one
    // that could be anywhere.
    const NdcRect one = culling.Footprint(records[3]);
    const InstanceRecord near[3] = {records[3], At(2000, 2000, 0), At(nan, 0, 0)};
    ASSERT_EQ(culling.KeepMeeting(near, 3, false, one, out), 2u);
    EXPECT_EQ(out[0].x, records[3].x);
    EXPECT_TRUE(std::isnan(out[1].x));
    EXPECT_EQ(culling.KeepMeeting(near, 3, false, InstanceCulling::Nothing(), out), 1u)
        << "only the lost one meets nothing";

    // A shown record that is not a number could read any texel.
    const InstanceRecord lost[2] = {At(0, 0, -200), At(0, 0, nan)};
    EXPECT_EQ(culling.KeepShown(lost, 2, false, out, &read), 2u);
    EXPECT_TRUE(std::isinf(read.xLow) && std::isinf(read.yHigh));
}

// The shadow pass's own triangle list must hold every triangle the device would draw, or a
// texel of the shadow map changes; it should leave out those plainly turned away.
TEST(InstanceCullingTest, KeepFacingLeavesOutOnlyWhatIsTurnedAway)
{
    struct Shape {
        const char* name;
        std::vector<MeshVertex> vertices;
        std::vector<uint16_t> indices;
        // How far from edge-on a face must be for its facing to be plain.
        float plainly;
    };
    std::vector<Shape> shapes;
    BoxMesh box;
    ComputeChamferedBox(15.0f, 15.0f, 15.0f, 3.0f, &box);
    shapes.push_back({"chamfered box",
                      {box.vertices, box.vertices + 24},
                      {box.indices, box.indices + box.indexCount},
                      0.01f});
    ComputeBox(15.0f, 40.0f, 5.0f, &box);
    shapes.push_back({"box",
                      {box.vertices, box.vertices + 24},
                      {box.indices, box.indices + box.indexCount},
                      0.01f});
    shapes.push_back({"sphere", {}, {}, 0.4f});
    ComputeSphere(15.0f, 6, shapes.back().vertices, shapes.back().indices);

    // The Visualizer's light, which meets two of the chamfered box's corners edge-on; one
    // level, edge-on to four of a box's sides; and one from low down.
    const D3DXVECTOR3 lights[3] = {{-0.3f, -0.5f, -0.2f}, {0.0f, -1.0f, 0.0f}, {0.7f, 0.2f, -0.1f}};
    for (const Shape& shape : shapes) {
        std::vector<D3DXVECTOR3> positions;
        for (const MeshVertex& v : shape.vertices)
            positions.push_back(v.position);
        const size_t triangles = shape.indices.size() / 3;
        for (const D3DXVECTOR3& light : lights) {
            D3DXVECTOR3 d;
            D3DXVec3Normalize(&d, &light);
            for (const DWORD cull : {D3DCULL_CW, D3DCULL_CCW}) {
                std::vector<uint16_t> out(shape.indices.size());
                const size_t kept =
                    InstanceCulling::KeepFacing(positions.data(), positions.size(),
                                                shape.indices.data(), triangles, LightAlong(light),
                                                cull, 1280.0f, 960.0f, out.data());
                ASSERT_LE(kept, triangles);
                // The kept triangles come in the mesh's order.
                size_t next = 0;
                int edgeOn = 0;
                for (size_t t = 0; t < triangles; ++t) {
                    const uint16_t* corner = &shape.indices[3 * t];
                    const bool isKept =
                        next < kept && std::equal(corner, corner + 3, &out[3 * next]);
                    next += isKept;
                    // The face's own normal, by the right hand from its winding; the
                    // shapes are convex about the origin, so it must point outwards.
                    const D3DXVECTOR3 &p0 = positions[corner[0]], &p1 = positions[corner[1]],
                                      &p2 = positions[corner[2]];
                    const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
                    D3DXVECTOR3 n;
                    D3DXVec3Cross(&n, &e1, &e2);
                    const D3DXVECTOR3 centre = p0 + p1 + p2;
                    EXPECT_GE(D3DXVec3Dot(&n, &centre), 0.0f) << shape.name << " " << t;
                    D3DXVec3Normalize(&n, &n);
                    // A CW-culling device draws the faces turned to the light.
                    const float toLight = -D3DXVec3Dot(&n, &d) * (cull == D3DCULL_CW ? 1 : -1);
                    const std::string where = std::string(shape.name) + ", triangle " +
                                              std::to_string(t) + ", cull " + std::to_string(cull);
                    const bool onEdge = std::fabs(toLight) < 1e-5f;
                    if (toLight > shape.plainly || onEdge) {
                        EXPECT_TRUE(isKept) << where << " may be drawn";
                    }
                    if (toLight < -shape.plainly) {
                        EXPECT_FALSE(isKept) << where << " is turned away";
                    }
                    edgeOn += onEdge;
                }
                EXPECT_EQ(next, kept) << shape.name << ": kept triangles out of order";
                if (shape.name == std::string("chamfered box") && light.z == -0.2f) {
                    EXPECT_EQ(edgeOn, 2);
                }
            }
        }
    }

    // Culling nothing, a perspective view, or an index past the vertices: all are kept.
    const std::vector<MeshVertex>& v = shapes[0].vertices;
    std::vector<D3DXVECTOR3> positions;
    for (const MeshVertex& vertex : v)
        positions.push_back(vertex.position);
    std::vector<uint16_t> indices = shapes[0].indices;
    std::vector<uint16_t> out(indices.size());
    const size_t triangles = indices.size() / 3;
    const D3DXMATRIX light = LightAlong({-0.3f, -0.5f, -0.2f});
    EXPECT_EQ(InstanceCulling::KeepFacing(positions.data(), positions.size(), indices.data(),
                                          triangles, light, D3DCULL_NONE, 1280, 960, out.data()),
              triangles);
    EXPECT_EQ(InstanceCulling::KeepFacing(positions.data(), positions.size(), indices.data(),
                                          triangles, CameraViewProjection(), D3DCULL_CW, 1280, 960,
                                          out.data()),
              triangles);
    const size_t facing =
        InstanceCulling::KeepFacing(positions.data(), positions.size(), indices.data(), triangles,
                                    light, D3DCULL_CW, 1280, 960, out.data());
    for (uint16_t& index : indices)
        index = 99;
    EXPECT_EQ(InstanceCulling::KeepFacing(positions.data(), positions.size(), indices.data(),
                                          triangles, light, D3DCULL_CW, 1280, 960, out.data()),
              triangles);
    EXPECT_LT(facing, triangles);
}
