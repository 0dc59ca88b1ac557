// Direct3D 9 values to their GL counterparts, in one place: colours, primitives, vertex
// elements, render states and sampler states.
#pragma once

#include "EffectSource.h"
#include "Gl.h"

#include <lumor/D3D9.h>

#include <array>
#include <string>

namespace lg {

// D3DCOLOR is 0xAARRGGBB; GL takes red, green, blue, alpha from 0 to 1.
inline std::array<GLfloat, 4> GlColour(D3DCOLOR c)
{
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
            static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
            static_cast<float>((c >> 24) & 0xFF) / 255.0f};
}

inline GLenum GlPrimitive(D3DPRIMITIVETYPE type)
{
    return type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
}

// The vertices `primitives` of `type` take; false for a type the device does not draw.
inline bool VertexCount(D3DPRIMITIVETYPE type, UINT primitives, UINT& vertices)
{
    switch (type) {
    case D3DPT_TRIANGLELIST: vertices = primitives * 3; return true;
    case D3DPT_TRIANGLESTRIP: vertices = primitives + 2; return true;
    default: return false;
    }
}

// Vertex inputs meet at fixed attribute locations: the effect compiler gives a semantic
// (POSITION, NORMAL, TEXCOORDn, COLORn, as the effect parser accepts them) the location
// the device binds the element of that usage to.
inline GLint GlSemanticLocation(const std::string& semantic)
{
    if (semantic == "POSITION")
        return 0;
    if (semantic == "NORMAL")
        return 1;
    if (semantic.compare(0, 8, "TEXCOORD") == 0)
        return 2 + (semantic[8] - '0');
    return 10 + (semantic[5] - '0');  // COLORn
}

// -1 for a usage no effect input can have.
inline GLint GlAttributeLocation(const D3DVERTEXELEMENT9& element)
{
    switch (element.Usage) {
    case D3DDECLUSAGE_POSITION: return element.UsageIndex == 0 ? 0 : -1;
    case D3DDECLUSAGE_NORMAL: return element.UsageIndex == 0 ? 1 : -1;
    case D3DDECLUSAGE_TEXCOORD: return element.UsageIndex < 8 ? 2 + element.UsageIndex : -1;
    case D3DDECLUSAGE_COLOR: return element.UsageIndex < 2 ? 10 + element.UsageIndex : -1;
    default: return -1;
    }
}

struct GlAttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// D3DCOLOR elements are bytes in BGRA order scaled to 0..1; the rest are floats.
inline GlAttributeFormat GlFormat(BYTE declType)
{
    if (declType == D3DDECLTYPE_D3DCOLOR)
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    return {declType + 1, GL_FLOAT, GL_FALSE};
}

// The face GL culls for a D3DCULL value, 0 for none. Front faces are the ones
// counter-clockwise on the image, because targets are stored top row first and clip y
// is flipped for it, which mirrors winding.
inline GLenum GlCulledFace(DWORD cull)
{
    if (cull == D3DCULL_CW)
        return GL_BACK;
    return cull == D3DCULL_CCW ? GL_FRONT : 0;
}

inline GLenum GlPolygonMode(DWORD fill)
{
    return fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL;
}

inline GLint GlMinFilter(Filter min, Filter mip)
{
    const bool linear = min != Filter::Point;
    switch (mip) {
    case Filter::None: return linear ? GL_LINEAR : GL_NEAREST;
    case Filter::Point: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case Filter::Linear: break;
    }
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

inline GLint GlMagFilter(Filter mag)
{
    return mag == Filter::Point ? GL_NEAREST : GL_LINEAR;
}

inline GLint GlWrap(Address address)
{
    switch (address) {
    case Address::Wrap: return GL_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Border: break;
    }
    return GL_CLAMP_TO_BORDER;
}

}  // namespace lg
