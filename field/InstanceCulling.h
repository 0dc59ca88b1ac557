#pragma once

#include "field/InstancedMesh.h"

#include <lumor/D3DX9.h>

#include <cstddef>
#include <cstdint>

// A rectangle of normalised device coordinates, x to the right and y up.
struct NdcRect {
    float xLow = 0.0f;
    float xHigh = 0.0f;
    float yLow = 0.0f;
    float yHigh = 0.0f;

    // The rectangle of `pixels` rows [top, bottom) and columns [left, right) of a target
    // `width` by `height`, widened by `margin` pixels on every side.
    static NdcRect OfPixels(int left, int top, int right, int bottom, int width, int height,
                            float margin);
};

// Conservative tests of an instance's box, its offset plus the mesh's half extents. A box
// that fails puts no fragment where anybody looks, so leaving it out of a draw keeps every
// pixel while llvmpipe is spared its vertex, setup and binning work. A value that is not a
// number fails no test.
class InstanceCulling {
public:
    // The camera's clip volume narrowed to `window`; z keeps its full range.
    void SetView(const D3DXMATRIX& viewProjection, const NdcRect& window,
                 const D3DXVECTOR3& halfExtents);
    // False only when no point of the box lies in the view.
    bool MayShow(const InstanceRecord& record) const;

    // Light-space footprints need a light projection with w = 1; any other leaves every
    // footprint unbounded.
    void SetLight(const D3DXMATRIX& lightViewProjection, const D3DXVECTOR3& halfExtents);
    // The box's rectangle in the light's device coordinates.
    NdcRect Footprint(const InstanceRecord& record) const;

    // Copies to `out` the records that may show, taken in list order or reversed, and
    // returns how many; `read` becomes the hull of their footprints. Both write up to
    // `count` slots of `out`, whatever they keep.
    size_t KeepShown(const InstanceRecord* records, size_t count, bool reverse, InstanceRecord* out,
                     NdcRect* read) const;
    // Copies to `out` the records whose footprints meet `read`, in the same order.
    size_t KeepMeeting(const InstanceRecord* records, size_t count, bool reverse,
                       const NdcRect& read, InstanceRecord* out) const;

    // The triangles of a mesh that a device culling `cullMode` may draw, seen through an
    // affine `projection` (w = 1) on a target `width` by `height`. Instances are only moved,
    // and an affine map keeps a moved triangle's facing, so one that is turned away in the
    // mesh is culled in every instance. Those so near edge-on that snapping to the
    // device's sub-pixel grid could turn them round are kept. Writes their indices to
    // `out`, which has room for all, and returns how many triangles; with any other
    // projection or cull mode, all.
    static size_t KeepFacing(const D3DXVECTOR3* positions, size_t vertexCount,
                             const uint16_t* indices, size_t triangleCount,
                             const D3DXMATRIX& projection, DWORD cullMode, float width,
                             float height, uint16_t* out);

    static NdcRect Everywhere();
    static NdcRect Nothing();
    static NdcRect Widen(const NdcRect& r, float dx, float dy);

private:
    void LightCentre(const InstanceRecord& record, float* x, float* y) const;

    static constexpr int kPlanes = 6;
    struct Plane {
        float nx, ny, nz;  // the half-space's normal in world space
        float offset;      // its value at the origin plus the box's reach along the normal
    };
    Plane planes[kPlanes] = {};
    bool affineLight = false;
    float lightX[4] = {};  // light x and y as affine functions of the offset
    float lightY[4] = {};
    float reachX = 0.0f;  // and the box's reach along them
    float reachY = 0.0f;
};

// Inline: they run for every instance of every drawn frame.
inline bool InstanceCulling::MayShow(const InstanceRecord& r) const
{
    // No early exit: six planes test faster straight through than with a branch each.
    bool outside = false;
    for (const Plane& p : planes)
        outside |= r.x * p.nx + r.y * p.ny + r.z * p.nz + p.offset < 0.0f;
    return !outside;
}

inline void InstanceCulling::LightCentre(const InstanceRecord& r, float* x, float* y) const
{
    *x = r.x * lightX[0] + r.y * lightX[1] + r.z * lightX[2] + lightX[3];
    *y = r.x * lightY[0] + r.y * lightY[1] + r.z * lightY[2] + lightY[3];
}
