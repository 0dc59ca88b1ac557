/*
 * Copies a caller's vertex element list, checked element by element, into an object of its own, so
 * the caller's array can go afterwards. The end marker is stored and counted with the elements,
 * which lets readers walk the array without a count.
 */
#include "VertexDeclaration.h"

#include "Device.h"

#include <new>

namespace lg {

namespace {

bool IsEnd(const D3DVERTEXELEMENT9& element)
{
    return element.Stream == 0xFF;
}

bool IsValid(const D3DVERTEXELEMENT9& element)
{
    return element.Stream < 16 && element.Type <= D3DDECLTYPE_D3DCOLOR;
}

}  // namespace

HRESULT VertexDeclaration::Create(Device* device, const D3DVERTEXELEMENT9* elements,
                                  VertexDeclaration** declaration)
{
    if (declaration == nullptr)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (elements == nullptr)
        return D3DERR_INVALIDCALL;
    UINT count = 0;
    while (!IsEnd(elements[count])) {
        // The marker is tested first because its stream and type would fail IsValid. The limit is
        // tested before an element is accepted, so 64 elements plus the marker still fit
        // elements_.
        if (count == MAXD3DDECLLENGTH || !IsValid(elements[count]))
            return D3DERR_INVALIDCALL;
        ++count;
    }
    VertexDeclaration* created = new (std::nothrow) VertexDeclaration(device);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    for (UINT i = 0; i <= count; ++i)
        created->elements_[i] = elements[i];
    created->count_ = count + 1;
    *declaration = created;
    return D3D_OK;
}

VertexDeclaration::VertexDeclaration(Device* device) : device_(device)
{
    device_->AddRef();
}

VertexDeclaration::~VertexDeclaration()
{
    device_->ForgetDeclaration(this);
    device_->Release();
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (count == nullptr)
        return D3DERR_INVALIDCALL;
    *count = count_;
    // The caller's array needs room for count_ elements, which a first call with null elements
    // tells it.
    if (elements != nullptr)
        for (UINT i = 0; i < count_; ++i)
            elements[i] = elements_[i];
    return D3D_OK;
}

}  // namespace lg
