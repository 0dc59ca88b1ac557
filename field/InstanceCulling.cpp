#include "field/InstanceCulling.h"

#include "field/InstancedMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Depth is tested against GL's [-w, w], which holds D3D's [0, w] whichever the device uses;
// the slack is for float error alone.
constexpr float kDepthSlack = 1.0001f;

// Devices snap vertices to a grid of at least a sixteenth of a pixel. A triangle counts as
// turned away only when moving its corners by twice that could not turn it round.
constexpr float kSnap = 1.0f / 8.0f;

// Whether `m` keeps w = 1, as an orthographic projection does.
bool IsAffine(const D3DXMATRIX& m)
{
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

}  // namespace

NdcRect NdcRect::OfPixels(int left, int top, int right, int bottom, int width, int height,
                          float margin)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    NdcRect r;
    r.xLow = -1.0f + 2.0f * (static_cast<float>(left) - margin) / w;
    r.xHigh = -1.0f + 2.0f * (static_cast<float>(right) + margin) / w;
    r.yLow = 1.0f - 2.0f * (static_cast<float>(bottom) + margin) / h;
    r.yHigh = 1.0f - 2.0f * (static_cast<float>(top) - margin) / h;
    return r;
}

void InstanceCulling::SetView(const D3DXMATRIX& m, const NdcRect& window, const D3DXVECTOR3& half)
{
    // Each half-space as weights of clip (x, y, z, w) that are >= 0 inside it.
    const float weights[kPlanes][4] = {
        {1.0f, 0.0f, 0.0f, -window.xLow}, {-1.0f, 0.0f, 0.0f, window.xHigh},
        {0.0f, 1.0f, 0.0f, -window.yLow}, {0.0f, -1.0f, 0.0f, window.yHigh},
        {0.0f, 0.0f, 1.0f, kDepthSlack},  {0.0f, 0.0f, -1.0f, kDepthSlack},
    };
    for (int k = 0; k < kPlanes; ++k) {
        // clip_j = p.x m[0][j] + p.y m[1][j] + p.z m[2][j] + m[3][j]
        float n[4] = {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                n[i] += weights[k][j] * m.m[i][j];
        // The largest value over the box is at its centre plus this reach.
        const float reach =
            std::fabs(n[0]) * half.x + std::fabs(n[1]) * half.y + std::fabs(n[2]) * half.z;
        planes[k] = {n[0], n[1], n[2], n[3] + reach};
    }
}

void InstanceCulling::SetLight(const D3DXMATRIX& m, const D3DXVECTOR3& half)
{
    affineLight = IsAffine(m);
    for (int axis = 0; axis < 2; ++axis) {
        float* out = axis == 0 ? lightX : lightY;
        out[0] = m.m[0][axis];
        out[1] = m.m[1][axis];
        out[2] = m.m[2][axis];
        out[3] = m.m[3][axis];
    }
    reachX = std::fabs(lightX[0]) * half.x + std::fabs(lightX[1]) * half.y +
             std::fabs(lightX[2]) * half.z;
    reachY = std::fabs(lightY[0]) * half.x + std::fabs(lightY[1]) * half.y +
             std::fabs(lightY[2]) * half.z;
}

NdcRect InstanceCulling::Footprint(const InstanceRecord& r) const
{
    if (!affineLight)
        return Everywhere();
    float x, y;
    LightCentre(r, &x, &y);
    return {x - reachX, x + reachX, y - reachY, y + reachY};
}

size_t InstanceCulling::KeepShown(const InstanceRecord* records, size_t count, bool reverse,
                                  InstanceRecord* out, NdcRect* read) const
{
    // The hull of the footprints' centres, widened by the reach once at the end.
    constexpr float inf = std::numeric_limits<float>::infinity();
    float xLow = inf, xHigh = -inf, yLow = inf, yHigh = -inf;
    bool lost = !affineLight;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const InstanceRecord& r = records[reverse ? count - 1 - i : i];
        // No branch: about half are kept, in no order a predictor could learn.
        float x, y;
        LightCentre(r, &x, &y);
        const bool shown = MayShow(r);
        out[kept] = r;
        kept += shown;
        lost = lost || (shown && (std::isnan(x) || std::isnan(y)));
        xLow = std::min(xLow, shown ? x : inf);
        xHigh = std::max(xHigh, shown ? x : -inf);
        yLow = std::min(yLow, shown ? y : inf);
        yHigh = std::max(yHigh, shown ? y : -inf);
    }
    *read = lost        ? Everywhere()
            : kept == 0 ? Nothing()
                        : NdcRect{xLow - reachX, xHigh + reachX, yLow - reachY, yHigh + reachY};
    return kept;
}

size_t InstanceCulling::KeepMeeting(const InstanceRecord* records, size_t count, bool reverse,
                                    const NdcRect& read, InstanceRecord* out) const
{
    // A footprint meets `read` when its centre lies in `read` widened by the reach.
    const NdcRect centres = affineLight ? Widen(read, reachX, reachY) : Everywhere();
    // out[kept] is written before it is known to be kept, so `out` has room for all.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const InstanceRecord& r = records[reverse ? count - 1 - i : i];
        float x, y;
        LightCentre(r, &x, &y);
        // Written so that a centre that is not a number is kept.
        out[kept] = r;
        kept +=
            !(x < centres.xLow) & !(x > centres.xHigh) & !(y < centres.yLow) & !(y > centres.yHigh);
    }
    return kept;
}

size_t InstanceCulling::KeepFacing(const D3DXVECTOR3* positions, size_t vertexCount,
                                   const uint16_t* indices, size_t triangleCount,
                                   const D3DXMATRIX& m, DWORD cullMode, float width, float height,
                                   uint16_t* out)
{
    // D3DCULL_CW drops what winds clockwise on screen, which is clockwise in device
    // coordinates too: a negative area with y up.
    const float culledSign = cullMode == D3DCULL_CW ? -1.0f : 1.0f;
    const bool culls = IsAffine(m) && (cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW);
    // Device coordinates to pixels; the translation cancels in the edges.
    const float sx = width / 2.0f, sy = height / 2.0f;
    auto screen = [&](const D3DXVECTOR3& p, float* x, float* y) {
        *x = (p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0]) * sx;
        *y = (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1]) * sy;
    };
    size_t kept = 0;
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint16_t* corner = indices + 3 * t;
        bool keep = true;
        if (culls && corner[0] < vertexCount && corner[1] < vertexCount &&
            corner[2] < vertexCount) {
            float x0, y0, x1, y1, x2, y2;
            screen(positions[corner[0]], &x0, &y0);
            screen(positions[corner[1]], &x1, &y1);
            screen(positions[corner[2]], &x2, &y2);
            const float ax = x1 - x0, ay = y1 - y0, bx = x2 - x0, by = y2 - y0;
            const float area = (ax * by - ay * bx) * culledSign;
            // The most that moving each corner by kSnap on each axis changes the area by.
            const float slack =
                kSnap * (std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by)) +
                2.0f * kSnap * kSnap;
            // Written so that a value that is not a number keeps the triangle.
            keep = !(area > slack);
        }
        if (keep) {
            std::copy(corner, corner + 3, out + 3 * kept);
            ++kept;
        }
    }
    return kept;
}

NdcRect InstanceCulling::Everywhere()
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {-inf, inf, -inf, inf};
}

NdcRect InstanceCulling::Nothing()
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {inf, -inf, inf, -inf};
}

NdcRect InstanceCulling::Widen(const NdcRect& r, float dx, float dy)
{
    return {r.xLow - dx, r.xHigh + dx, r.yLow - dy, r.yHigh + dy};
}
