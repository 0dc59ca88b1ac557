// A vertex declaration: its elements up to and including the end marker.
#pragma once

#include "RefCounted.h"

#include <lumor/D3D9.h>

#include <array>

namespace lg {

class Device;

class VertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
public:
    static HRESULT Create(Device* device, const D3DVERTEXELEMENT9* elements,
                          VertexDeclaration** declaration);

    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    // Ends with the end marker.
    const D3DVERTEXELEMENT9* GetElements() const { return elements_.data(); }

private:
    explicit VertexDeclaration(Device* device);
    ~VertexDeclaration() override;

    Device* device_;
    std::array<D3DVERTEXELEMENT9, MAXD3DDECLLENGTH + 1> elements_{};
    UINT count_ = 0;  // with the end marker
};

}  // namespace lg
