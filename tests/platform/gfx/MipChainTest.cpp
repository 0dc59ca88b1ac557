// The processor's mip levels: the bytes llvmpipe's glGenerateMipmap gives (measured there
// on random images of every level from 1024 by 1024, 512 by 32 and 16 by 128), so a
// texture's levels are the same whichever makes them. The golden renders sample them too.
#include "platform/gfx/MipChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One value per texel in all four channels, so each channel is checked.
std::vector<uint8_t> Texels(const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> out;
    for (uint8_t v : values)
        out.insert(out.end(), {v, v, v, v});
    return out;
}

TEST(MipChain, HalvesALevelAsTheGlBlitRoundsIt)
{
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        std::vector<uint8_t> level;
        std::vector<uint8_t> half;
    };
    const Case cases[] = {
        // Pairwise rounding: a plain mean of 0.25 would give 0.
        {"rounded pairwise", 2, 2, {0, 1, 0, 0}, {1}},
        {"no overflow", 2, 2, {255, 255, 255, 254}, {255}},
        {"two texels", 4, 2, {10, 20, 30, 40, 50, 60, 70, 80}, {35, 55}},
        {"one row", 4, 1, {0, 3, 8, 9}, {2, 9}},
        {"one column", 1, 4, {0, 3, 8, 9}, {2, 9}},
        {"one texel", 1, 1, {7}, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> level = Texels(c.level);
        std::vector<uint8_t> half(c.half.size() * 4, 0xAA);
        lg::MipChain::Halve(level.data(), c.width, c.height, half.data());
        EXPECT_EQ(half, Texels(c.half));
    }
}

TEST(MipChain, IsExactOnlyBetweenPowersOfTwo)
{
    EXPECT_TRUE(lg::MipChain::Exact(256, 256));
    EXPECT_TRUE(lg::MipChain::Exact(512, 32));
    EXPECT_TRUE(lg::MipChain::Exact(1, 1));
    EXPECT_FALSE(lg::MipChain::Exact(300, 256));
    EXPECT_FALSE(lg::MipChain::Exact(256, 3));
    EXPECT_FALSE(lg::MipChain::Exact(0, 4));
}

}  // namespace
