// The vertex input of a device's draws: the declaration or FVF, the streams with their
// instancing frequencies, the index buffer, and the one GL vertex array they set up.
// Setters only mark the layout changed; a draw applies it, so a frame's many stream
// changes cost one setup per draw that needs it. Bindings hold no references.
#pragma once

#include "Gl.h"

#include <lumor/D3D9.h>

#include <array>
#include <cstdint>

namespace lg {

class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;

class VertexLayout {
public:
    static constexpr UINT kStreams = 4;

    // Stream 0's frequency as an indexed draw reads it: whether the draw is instanced,
    // and how many instances it draws.
    struct Instancing {
        bool on = false;
        GLsizei count = 1;
    };

    // Both need the owning device's context current.
    void Create();
    void Release();
    // Binds the vertex array again after another renderer bound its own.
    void Bind() const;

    void SetDeclaration(const VertexDeclaration* declaration);
    HRESULT SetFVF(DWORD fvf);
    // The caller has checked that the buffers belong to its device.
    HRESULT SetStream(UINT stream, VertexBuffer* buffer, UINT offset, UINT stride);
    HRESULT SetStreamFrequency(UINT stream, UINT setting);
    void SetIndices(IndexBuffer* indices);

    IndexBuffer* GetIndices() const { return indices_; }
    Instancing GetInstancing() const;
    // True when there are elements, every stream they read has a buffer, and an indexed
    // draw has its indices.
    bool IsComplete(bool indexed) const;
    // True when every vertex that vertices [first, first + count) read lies inside its
    // stream's buffer.
    bool HoldsVertices(UINT first, UINT count) const;
    // Sets up the vertex array when anything changed; needs the context current.
    void Apply(bool instanced);

    // True when every per-instance stream steps once an instance, so a slice of the
    // instances is the same draw with those streams started later.
    bool SlicesInstances() const;
    // Sets up `vertexArray`, of whatever context is current, as Apply sets up the
    // layout's own for an instanced draw, with the per-instance streams starting at
    // instance `firstInstance`. Reads the layout only.
    void ApplyTo(GLuint vertexArray, UINT firstInstance) const;

    void ForgetVertexBuffer(const void* buffer);
    void ForgetIndexBuffer(const void* buffer);
    void ForgetDeclaration(const VertexDeclaration* declaration);

private:
    static constexpr UINT kAttributes = 16;

    // Points one element's attribute at its stream, per-instance streams started at
    // `firstInstance`; its location, or -1 when it has none.
    GLint ApplyElement(const D3DVERTEXELEMENT9& element, bool instanced, UINT firstInstance) const;

    struct Stream {
        VertexBuffer* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
        UINT frequency = 1;
    };

    GLuint vertexArray_ = 0;
    std::array<Stream, kStreams> streams_{};
    IndexBuffer* indices_ = nullptr;
    const VertexDeclaration* declaration_ = nullptr;
    std::array<D3DVERTEXELEMENT9, 8> fvfElements_{};
    const D3DVERTEXELEMENT9* elements_ = nullptr;  // the declaration's or the FVF's
    bool dirty_ = true;
    bool appliedInstanced_ = false;
    uint32_t enabledAttributes_ = 0;
};

}  // namespace lg
