/*
 * Turns Direct3D vertex input state into GL attribute pointers, divisors and an index binding.
 * Setters store raw state and mark it dirty; Apply later walks the element list, up to its end
 * marker, and writes the layout's own vertex array. ApplyTo writes the same input into another
 * array, started at a later instance, and leaves the layout's state alone. Both read buffers
 * without checking them, so IsComplete has to hold first. Buffers and declarations are borrowed,
 * and the Forget methods must run before one of them goes away.
 */
#include "VertexLayout.h"

#include "D3DToGl.h"
#include "IndexBuffer.h"
#include "VertexBuffer.h"
#include "VertexDeclaration.h"

#include <algorithm>

namespace lg {

namespace {

// The low 30 bits of a frequency are a count; the two above them are the indexed-data and
// instance-data flags.
constexpr UINT kFrequencyMask = 0x3FFFFFFF;

// The float types are numbered 0 to 3 for one to four floats, so FLOAT3, type 2, gives 4 * 3 = 12
// bytes. A D3DCOLOR is four packed bytes.
UINT ElementSize(BYTE type)
{
    return type == D3DDECLTYPE_D3DCOLOR ? 4 : 4 * (type + 1u);
}

bool IsEnd(const D3DVERTEXELEMENT9& element)
{
    return element.Stream == 0xFF;
}

}  // namespace

void VertexLayout::Create()
{
    gl.GenVertexArrays(1, &vertexArray_);
    gl.BindVertexArray(vertexArray_);
}

void VertexLayout::Release()
{
    if (vertexArray_ != 0)
        gl.DeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
}

void VertexLayout::Bind() const
{
    gl.BindVertexArray(vertexArray_);
}

// The elements stay in the declaration and are only pointed at. Null leaves no elements, which
// IsComplete refuses.
void VertexLayout::SetDeclaration(const VertexDeclaration* declaration)
{
    declaration_ = declaration;
    elements_ = declaration_ != nullptr ? declaration_->GetElements() : nullptr;
    dirty_ = true;
}

HRESULT VertexLayout::SetFVF(DWORD fvf)
{
    // 0xF12 lets through position (0x002), normal (0x010) and the texture set count (0xF00), of
    // which at most 4 are taken. The longest list is then six elements and the end marker, within
    // the eight of fvfElements_. A refusal leaves the layout as it was.
    if ((fvf & ~static_cast<DWORD>(0xF12)) != 0 || (fvf & D3DFVF_XYZ) == 0 || (fvf >> 8) > 4)
        return D3DERR_INVALIDCALL;
    // Elements are packed in this order: 0x212 puts the position at 0, the normal at 12 and the
    // texture sets at 24 and 32.
    WORD offset = 0;
    size_t count = 0;
    fvfElements_[count++] = {
        0, offset, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
    offset += 12;
    if ((fvf & D3DFVF_NORMAL) != 0) {
        fvfElements_[count++] = {
            0, offset, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};
        offset += 12;
    }
    for (BYTE set = 0; set < (fvf >> 8); ++set) {
        fvfElements_[count++] = {
            0, offset, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, set};
        offset += 8;
    }
    fvfElements_[count] = D3DDECL_END();
    // Cleared so that forgetting the earlier declaration does not take the FVF's elements away.
    declaration_ = nullptr;
    elements_ = fvfElements_.data();
    dirty_ = true;
    return D3D_OK;
}

HRESULT VertexLayout::SetStream(UINT stream, VertexBuffer* buffer, UINT offset, UINT stride)
{
    if (stream >= kStreams)
        return D3DERR_INVALIDCALL;
    streams_[stream].buffer = buffer;
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    dirty_ = true;
    return D3D_OK;
}

HRESULT VertexLayout::SetStreamFrequency(UINT stream, UINT setting)
{
    if (stream >= kStreams)
        return D3DERR_INVALIDCALL;
    if (streams_[stream].frequency != setting) {
        streams_[stream].frequency = setting;
        dirty_ = true;
    }
    return D3D_OK;
}

void VertexLayout::SetIndices(IndexBuffer* indices)
{
    indices_ = indices;
    dirty_ = true;
}

VertexLayout::Instancing VertexLayout::GetInstancing() const
{
    // A count of 0 is read as 1. The indexed-data flag with 500 gives an instanced draw of 500;
    // the initial setting of 1 gives a plain draw.
    const UINT setting = streams_[0].frequency;
    return {(setting & D3DSTREAMSOURCE_INDEXEDDATA) != 0,
            static_cast<GLsizei>(std::max(1u, setting & kFrequencyMask))};
}

bool VertexLayout::IsComplete(bool indexed) const
{
    if (elements_ == nullptr || (indexed && indices_ == nullptr))
        return false;
    for (const D3DVERTEXELEMENT9* e = elements_; !IsEnd(*e); ++e)
        if (e->Stream >= kStreams || streams_[e->Stream].buffer == nullptr)
            return false;
    return true;
}

bool VertexLayout::HoldsVertices(UINT first, UINT count) const
{
    for (const D3DVERTEXELEMENT9* e = elements_; e != nullptr && !IsEnd(*e); ++e) {
        const Stream& stream = streams_[e->Stream % kStreams];
        if (stream.buffer == nullptr)
            return false;
        // The end of the last vertex's element: a FLOAT3 at 12 with stride 32 and vertices 0 to 99
        // ends at 12 + 12 + 32 * 99 = 3192, which may equal the buffer's size.
        const uint64_t end = stream.offset + e->Offset + ElementSize(e->Type) +
                             static_cast<uint64_t>(stream.stride) * (first + count - 1);
        if (end > stream.buffer->GetSize())
            return false;
    }
    return true;
}

GLint VertexLayout::ApplyElement(const D3DVERTEXELEMENT9& e, bool instanced,
                                 UINT firstInstance) const
{
    const GLint location = GlAttributeLocation(e);
    if (location < 0)
        return location;
    const Stream& stream = streams_[e.Stream];
    UINT stride = stream.stride;
    // GL takes a stride of 0 as this attribute packed alone, so the stride is worked out from the
    // stream's furthest element: a FLOAT3 at 0 and a FLOAT2 at 12 give 20.
    if (stride == 0)
        for (const D3DVERTEXELEMENT9* f = elements_; !IsEnd(*f); ++f)
            if (f->Stream == e.Stream)
                stride = std::max<UINT>(stride, f->Offset + ElementSize(f->Type));
    const bool perInstance = instanced && (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
    // Starting at instance 100 with stride 64 moves a per-instance stream 6400 bytes on;
    // per-vertex streams stay put.
    const uintptr_t offset =
        stream.offset + e.Offset + (perInstance ? uintptr_t{stride} * firstInstance : 0);
    // VertexAttribPointer records the buffer bound at the time, so the bind must come first.
    gl.BindBuffer(GL_ARRAY_BUFFER, stream.buffer->GetName());
    const GlAttributeFormat format = GlFormat(e.Type);
    gl.VertexAttribPointer(static_cast<GLuint>(location), format.size, format.type,
                           format.normalized, static_cast<GLsizei>(stride),
                           reinterpret_cast<const void*>(offset));
    // Written for per-vertex streams too, since the location may still have a divisor from an
    // earlier layout. A count of 0 becomes 1, because divisor 0 would step per vertex.
    gl.VertexAttribDivisor(static_cast<GLuint>(location),
                           perInstance ? std::max(1u, stream.frequency & kFrequencyMask) : 0);
    return location;
}

void VertexLayout::Apply(bool instanced)
{
    // Returns without binding, so it relies on the vertex array still being bound; Bind restores
    // it after other code has bound another.
    if (!dirty_ && appliedInstanced_ == instanced)
        return;
    gl.BindVertexArray(vertexArray_);
    uint32_t enabled = 0;
    for (const D3DVERTEXELEMENT9* e = elements_; !IsEnd(*e); ++e)
        if (const GLint location = ApplyElement(*e, instanced, 0); location >= 0)
            enabled |= 1u << location;
    // enabledAttributes_ mirrors what is enabled in this vertex array, so only the differences
    // reach GL.
    for (GLuint location = 0; location < kAttributes; ++location) {
        const uint32_t bit = 1u << location;
        if ((enabled & bit) != 0 && (enabledAttributes_ & bit) == 0)
            gl.EnableVertexAttribArray(location);
        else if ((enabled & bit) == 0 && (enabledAttributes_ & bit) != 0)
            gl.DisableVertexAttribArray(location);
    }
    enabledAttributes_ = enabled;
    // The index binding belongs to the bound vertex array, so it has to follow BindVertexArray.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_ != nullptr ? indices_->GetName() : 0);
    dirty_ = false;
    appliedInstanced_ = instanced;
}

// ApplyElement skips one stride per instance, which is right only for a step of 1. With a step of
// 2, instance 3 reads entry 1, but a slice starting there would begin at entry 3.
bool VertexLayout::SlicesInstances() const
{
    if (elements_ == nullptr)
        return false;
    for (const D3DVERTEXELEMENT9* e = elements_; !IsEnd(*e); ++e) {
        const Stream& stream = streams_[e->Stream % kStreams];
        if ((stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0 &&
            (stream.frequency & kFrequencyMask) > 1)
            return false;
    }
    return true;
}

void VertexLayout::ApplyTo(GLuint vertexArray, UINT firstInstance) const
{
    gl.BindVertexArray(vertexArray);
    uint32_t enabled = 0;
    for (const D3DVERTEXELEMENT9* e = elements_; !IsEnd(*e); ++e)
        if (const GLint location = ApplyElement(*e, true, firstInstance); location >= 0)
            enabled |= 1u << location;
    // What this array has enabled is not tracked, so all locations are set one way or the other.
    for (GLuint location = 0; location < kAttributes; ++location) {
        if ((enabled & (1u << location)) != 0)
            gl.EnableVertexAttribArray(location);
        else
            gl.DisableVertexAttribArray(location);
    }
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_ != nullptr ? indices_->GetName() : 0);
}

void VertexLayout::ForgetVertexBuffer(const void* buffer)
{
    // Goes on after a match, as one buffer can feed several streams. Only the address is compared;
    // the buffer is not read.
    for (Stream& stream : streams_)
        if (stream.buffer == buffer) {
            stream.buffer = nullptr;
            dirty_ = true;
        }
}

void VertexLayout::ForgetIndexBuffer(const void* buffer)
{
    if (indices_ == buffer) {
        indices_ = nullptr;
        dirty_ = true;
    }
}

void VertexLayout::ForgetDeclaration(const VertexDeclaration* declaration)
{
    // elements_ points into the declaration, so both go together. Under an FVF declaration_ is
    // null and the elements stay.
    if (declaration_ == declaration) {
        declaration_ = nullptr;
        elements_ = nullptr;
        dirty_ = true;
    }
}

}  // namespace lg
