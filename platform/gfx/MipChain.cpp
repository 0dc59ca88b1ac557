/*
 * Halves RGBA images on the processor and tells for which sizes the result is exact.
 */
#include "MipChain.h"

#include <cstddef>

namespace lg {

bool MipChain::Exact(uint32_t width, uint32_t height)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
    return width > 0 && height > 0 && (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
}

void MipChain::Halve(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* half)
{
    const uint32_t halfWidth = width > 1 ? width / 2 : 1;
    const uint32_t halfHeight = height > 1 ? height / 2 : 1;
    // On a side of one texel the one parent counts twice.
    const size_t right = width > 1 ? 4 : 0;
    const size_t below = height > 1 ? static_cast<size_t>(width) * 4 : 0;
    for (uint32_t y = 0; y < halfHeight; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(y) * (height > 1 ? 2 : 1) * width * 4;
        uint8_t* out = half + static_cast<size_t>(y) * halfWidth * 4;
        for (uint32_t x = 0; x < halfWidth; ++x) {
            const uint8_t* a = row + static_cast<size_t>(x) * (width > 1 ? 8 : 4);
            for (size_t c = 0; c < 4; ++c) {
                // Rounding twice can exceed the plain mean: parents 0 and 1 above 0 and 0 give 1
                // and 0, then 1, where the mean is 0.25.
                const unsigned upper = (a[c] + a[right + c] + 1u) >> 1;
                const unsigned lower = (a[below + c] + a[below + right + c] + 1u) >> 1;
                out[x * 4 + c] = static_cast<uint8_t>((upper + lower + 1u) >> 1);
            }
        }
    }
}

}  // namespace lg
