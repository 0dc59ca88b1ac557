// An ID3DXBuffer holding text, with its terminating zero counted in the size.
#pragma once

#include "RefCounted.h"

#include <lumor/D3DX9.h>

#include <string>

namespace lg {

class Blob final : public RefCounted<ID3DXBuffer> {
public:
    static Blob* FromText(const std::string& text);

    void* GetBufferPointer() override { return text_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(text_.size() + 1); }

private:
    explicit Blob(std::string text) : text_(std::move(text)) {}
    ~Blob() override = default;

    std::string text_;
};

}  // namespace lg
