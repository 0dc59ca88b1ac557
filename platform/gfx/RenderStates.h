// The render states a device keeps, from Direct3D's defaults, and what each does in GL.
// Most have no GL meaning in a core profile and are only remembered.
#pragma once

#include <lumor/D3D9.h>

#include <array>
#include <initializer_list>

namespace lg {

class RenderStates {
public:
    // Direct3D's defaults for a device with or without a depth buffer.
    explicit RenderStates(bool depth);

    bool Holds(D3DRENDERSTATETYPE state) const { return state < values_.size(); }
    DWORD Get(D3DRENDERSTATETYPE state) const { return values_[state]; }
    void Set(D3DRENDERSTATETYPE state, DWORD value) { values_[state] = value; }

    // Put the kept value in GL; they need the device's context current.
    void Apply(D3DRENDERSTATETYPE state) const;
    void Apply(std::initializer_list<D3DRENDERSTATETYPE> states) const;
    // Every state GL knows, after another renderer has changed them.
    void ApplyAll() const;

private:
    std::array<DWORD, 256> values_{};
};

}  // namespace lg
