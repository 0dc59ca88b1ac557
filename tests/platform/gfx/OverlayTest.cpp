// The host's overlay: drawn over the back buffer in Present, before capture and readback,
// touching no pixel it does not cover and leaving the device's state as it was.
#include "GfxTestSupport.h"

#include <lumor/OverlayHooks.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gfxtest {
namespace {

class OverlayTest : public FlatEffectTest {
protected:
    static constexpr UINT kBand = kHeight / 4;  // the top black band of the picture

    void SetUp() override
    {
        FlatEffectTest::SetUp();
        if (HasFatalFailure())
            return;
        // A triangle in the middle band over a dark grey ground; the top band stays black.
        const QuadVertex triangle[] = {{-0.8f, -0.5f, 0.5f, 0, 0},
                                       {0.8f, -0.5f, 0.5f, 0, 0},
                                       {0.0f, 0.5f, 0.5f, 0, 0}};
        triangle_ = MakeVertices(triangle, sizeof triangle);
        lg::SetPresentCapture(true);
    }
    void TearDown() override
    {
        lg::SetOverlay({});
        lg::SetPresentCapture(false);
        lg::SetReadback(0);
        lg::SetDiscard(false);
        if (triangle_ != nullptr)
            triangle_->Release();
        FlatEffectTest::TearDown();
    }

    // Draws the picture and presents it; the frame Present handed out.
    Image PresentPicture()
    {
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
        const D3DRECT band{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kBand)};
        device_->Clear(1, &band, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        const D3DXVECTOR4 red(1, 0, 0, 1);
        effect_->SetVector("vColor", &red);
        DrawList(effect_, triangle_, 1);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        Image frame;
        EXPECT_TRUE(lg::TakePresentedFrame(frame.rgba, frame.width, frame.height));
        return frame;
    }

    // The rows where `a` and `b` differ, as [first, last]; {-1, -1} when identical.
    static std::pair<int, int> ChangedRows(const Image& a, const Image& b)
    {
        std::pair<int, int> rows{-1, -1};
        const size_t row = size_t{a.width} * 4;
        for (UINT y = 0; y < a.height; ++y)
            if (std::memcmp(a.rgba.data() + y * row, b.rgba.data() + y * row, row) != 0) {
                if (rows.first < 0)
                    rows.first = static_cast<int>(y);
                rows.second = static_cast<int>(y);
            }
        return rows;
    }

    IDirect3DVertexBuffer9* triangle_ = nullptr;
};

TEST_F(OverlayTest, AnOverlayThatDrawsNothingLeavesTheFrameByteIdentical)
{
    const Image plain = PresentPicture();
    int calls = 0;
    UINT seenWidth = 0;
    UINT seenHeight = 0;
    lg::SetOverlay([&](UINT width, UINT height) {
        ++calls;
        seenWidth = width;
        seenHeight = height;
        lg::OverlayText(4, 4, "", 0xFFFFFFFF, 12);       // no glyphs
        lg::OverlayBox(10, 10, 20, 20, 0x00FFFFFF);      // fully transparent
        lg::OverlayBox(-40, -40, -20, -20, 0xFFFFFFFF);  // off the picture
    });
    const Image hooked = PresentPicture();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenWidth, kWidth);
    EXPECT_EQ(seenHeight, kHeight);
    ASSERT_EQ(hooked.rgba.size(), plain.rgba.size());
    EXPECT_TRUE(hooked.rgba == plain.rgba) << "rows " << ChangedRows(plain, hooked).first << " to "
                                           << ChangedRows(plain, hooked).second << " changed";

    // Drawing calls outside the callback draw nothing.
    lg::SetOverlay({});
    lg::OverlayBox(0, 0, kWidth, kHeight, 0xFFFFFFFF);
    lg::OverlayText(0, 0, "outside", 0xFFFFFFFF, 12);
    EXPECT_TRUE(PresentPicture().rgba == plain.rgba);
}

TEST_F(OverlayTest, HelpTextInTheTopBandChangesOnlyThatBand)
{
    const Image plain = PresentPicture();
    lg::SetReadback(1);
    lg::SetOverlay([](UINT, UINT) { lg::OverlayText(2, 1, "h: keys", 0xFFFFFFFF, 10); });
    // The plug-in may present with its scissor test on; the overlay draws regardless.
    const RECT middle{0, static_cast<LONG>(kBand), static_cast<LONG>(kWidth),
                      static_cast<LONG>(kHeight - kBand)};
    device_->SetScissorRect(&middle);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    const Image helped = PresentPicture();
    const std::pair<int, int> rows = ChangedRows(plain, helped);
    EXPECT_GE(rows.first, 0) << "the text shows";
    EXPECT_LT(rows.second, static_cast<int>(kBand));

    // Readback reads the frame with its overlay.
    std::vector<uint8_t> readback;
    UINT width = 0;
    UINT height = 0;
    uint64_t index = 0;
    ASSERT_TRUE(lg::TakeReadbackFrame(readback, width, height, index));
    EXPECT_TRUE(readback == helped.rgba);

    // The device's state is as the plug-in left it: its scissor still clips the next frame.
    DWORD scissor = FALSE;
    device_->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
    EXPECT_EQ(scissor, static_cast<DWORD>(TRUE));
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    const Image clipped = ReadBackBuffer();
    EXPECT_EQ(clipped.At(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(clipped.At(0, kHeight / 2), (Rgba{0, 255, 0, 255}));
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

    // Without the overlay the next frame is the plain one again.
    lg::SetOverlay({});
    EXPECT_TRUE(PresentPicture().rgba == plain.rgba);
}

TEST_F(OverlayTest, BoxesBlendByTheirAlphaAndDiscardedFramesGetNone)
{
    PresentPicture();
    int calls = 0;
    lg::SetOverlay([&](UINT width, UINT) {
        ++calls;
        lg::OverlayBox(0, 0, static_cast<float>(width), 4, 0x80FFFFFF);  // half white
        lg::OverlayBox(0, 4, 8, 8, 0xFF00FF00);                          // opaque green
    });
    const Image boxed = PresentPicture();
    const Rgba half = boxed.At(kWidth / 2, 1);
    EXPECT_NEAR(half.r, 128, 1);
    EXPECT_EQ(half.r, half.g);
    EXPECT_EQ(half.g, half.b);
    EXPECT_EQ(boxed.At(2, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(boxed.At(12, 5), (Rgba{0, 0, 0, 255}));

    lg::SetDiscard(true);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(calls, 1);
}

// A control character in a tag reaches the screen as nothing: neither a glyph nor a box;
// and so does a glyph too large to keep.
TEST_F(OverlayTest, ControlCharactersAndGlyphsTooLargeToKeepDrawNothing)
{
    std::string text;
    lg::SetOverlay([&](UINT, UINT) { lg::OverlayText(2, 1, text.c_str(), 0xFFFFFFFF, 12); });
    text = "ab";
    const Image plain = PresentPicture();
    text = "a\x1B\x07\tb\x7F\u009B\r";
    const Image controls = PresentPicture();
    EXPECT_TRUE(controls.rgba == plain.rgba) << "rows " << ChangedRows(plain, controls).first
                                             << " to " << ChangedRows(plain, controls).second;
    // A glyph 60000 pixels high would be gigabytes of bitmap.
    lg::SetOverlay({});
    const Image bare = PresentPicture();
    lg::SetOverlay([&](UINT, UINT) { lg::OverlayText(-900, -900, "W", 0xFFFFFFFF, 60000); });
    EXPECT_TRUE(PresentPicture().rgba == bare.rgba);

    float plainWidth = 0;
    float width = 0;
    lg::OverlayTextSize("ab", 12, &plainWidth, nullptr);
    lg::OverlayTextSize(text.c_str(), 12, &width, nullptr);
    EXPECT_EQ(width, plainWidth);
}

// Glyphs that no longer fit the atlas start it afresh, and the frame that filled it still
// shows every one of its glyphs: it looks as it does when drawn again from a settled atlas.
TEST_F(OverlayTest, AFrameThatFillsTheGlyphAtlasKeepsAllItsGlyphs)
{
    // Thirty large ideographs a frame, each over the whole picture; two frames' worth do
    // not fit in the atlas together.
    auto ideographs = [](char32_t first) {
        std::vector<std::string> glyphs;
        for (char32_t code = first; code < first + 30; ++code) {
            const char text[] = {static_cast<char>(0xE0 | (code >> 12)),
                                 static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                                 static_cast<char>(0x80 | (code & 0x3F)), 0};
            glyphs.push_back(text);
        }
        return glyphs;
    };
    std::vector<std::string> drawn;
    lg::SetOverlay([&](UINT, UINT) {
        for (const std::string& glyph : drawn)
            lg::OverlayText(-60, -50, glyph.c_str(), 0x30FFFFFF, 200);
    });
    const Image plain = [&] {
        drawn.clear();
        return PresentPicture();
    }();
    drawn = ideographs(0x4E00);
    PresentPicture();
    drawn = ideographs(0x5600);
    const Image filling = PresentPicture();
    const Image settled = PresentPicture();
    EXPECT_FALSE(filling.rgba == plain.rgba) << "the glyphs show";
    EXPECT_TRUE(filling.rgba == settled.rgba)
        << "rows " << ChangedRows(settled, filling).first << " to "
        << ChangedRows(settled, filling).second << " differ";
}

TEST(OverlayTextSize, GrowsWithTheTextAndItsSize)
{
    float shortWidth = 0;
    float longWidth = 0;
    float bigWidth = 0;
    float height = 0;
    float bigHeight = 0;
    lg::OverlayTextSize("ab", 12, &shortWidth, &height);
    lg::OverlayTextSize("abab", 12, &longWidth, nullptr);
    lg::OverlayTextSize("ab", 48, &bigWidth, &bigHeight);
    EXPECT_GT(shortWidth, 0);
    EXPECT_GT(longWidth, shortWidth * 1.5f);
    EXPECT_NEAR(bigWidth, shortWidth * 4, shortWidth);
    EXPECT_FLOAT_EQ(height, 12);
    EXPECT_FLOAT_EQ(bigHeight, 48);
    float width = -1;
    lg::OverlayTextSize(nullptr, 12, &width, nullptr);
    EXPECT_EQ(width, 0);
}

}  // namespace
}  // namespace gfxtest
