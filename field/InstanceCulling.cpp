#include "field/InstanceCulling.h"

#include "field/InstancedMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Depth is tested against GL's [-w, w], which holds D3D's [0, w] whichever the device uses;
// the slack is for float error alone.
constexpr float kDepthSlack = 1.0001f;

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

bool InstanceCulling::MayShow(const InstanceRecord& r) const
{
    for (const Plane& p : planes) {
        if (r.x * p.nx + r.y * p.ny + r.z * p.nz + p.offset < 0.0f)
            return false;
    }
    return true;
}

void InstanceCulling::SetLight(const D3DXMATRIX& m, const D3DXVECTOR3& half)
{
    affineLight = m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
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
    const float x = r.x * lightX[0] + r.y * lightX[1] + r.z * lightX[2] + lightX[3];
    const float y = r.x * lightY[0] + r.y * lightY[1] + r.z * lightY[2] + lightY[3];
    return {x - reachX, x + reachX, y - reachY, y + reachY};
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

bool InstanceCulling::Overlap(const NdcRect& a, const NdcRect& b)
{
    return !(a.xHigh < b.xLow || b.xHigh < a.xLow || a.yHigh < b.yLow || b.yHigh < a.yLow);
}

void InstanceCulling::Include(NdcRect* into, const NdcRect& r)
{
    // A footprint that is not a number could be anywhere.
    if (std::isnan(r.xLow + r.xHigh + r.yLow + r.yHigh)) {
        *into = Everywhere();
        return;
    }
    into->xLow = std::min(into->xLow, r.xLow);
    into->xHigh = std::max(into->xHigh, r.xHigh);
    into->yLow = std::min(into->yLow, r.yLow);
    into->yHigh = std::max(into->yHigh, r.yHigh);
}
