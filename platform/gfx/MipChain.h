// Mip levels made on the processor, so a texture's levels cost no shader: llvmpipe's
// glGenerateMipmap blits with a shader that it compiles at every start.
#pragma once

#include <cstdint>

namespace lg {

class MipChain {
public:
    // True where Halve gives the bytes of glGenerateMipmap on llvmpipe (measured there):
    // sides that are powers of two. Elsewhere its blit samples between texels.
    static bool Exact(uint32_t width, uint32_t height);
    // The next level of RGBA rows: each texel the mean of its two by two parents, the two
    // of each row rounded up, then the two rows rounded up. A side of one texel stays one.
    static void Halve(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* half);
};

}  // namespace lg
