// The reference count every platform object carries: born with one reference, gone
// at the last Release.
#pragma once

#include <lumor/D3D9.h>

namespace lg {

template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    ULONG refs_ = 1;
};

}  // namespace lg
