// Rasterisation conventions: culling by on-screen winding, the depth test, render
// targets stored top row first, the scissor test, and the frame controls of the offline
// renderer: what Present hands out, readback and discard mode.
#include "GfxTestSupport.h"

namespace gfxtest {
namespace {

// Opaque, because the clears use alpha 0xFF and Fill always draws with alpha 1.
const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};

class DrawingTest : public FlatEffectTest {
protected:
    // Draws `triangles` triangles in one colour through a buffer of its own; `vertices` has to
    // hold three entries for each. The alpha byte of `colour` is ignored. 0xFFFF0000 becomes the
    // vector (1, 0, 0, 1).
    void Fill(const QuadVertex* vertices, UINT triangles, D3DCOLOR colour)
    {
        IDirect3DVertexBuffer9* buffer = MakeVertices(vertices, triangles * 3 * sizeof(QuadVertex));
        const D3DXVECTOR4 c((colour >> 16 & 0xFF) / 255.0f, (colour >> 8 & 0xFF) / 255.0f,
                            (colour & 0xFF) / 255.0f, 1.0f);
        effect_->SetVector("vColor", &c);
        DrawList(effect_, buffer, triangles);
        buffer->Release();
    }

    // A 32 by 16 render target; the test releases both.
    IDirect3DSurface9* MakeTarget(IDirect3DTexture9*& texture)
    {
        // Cleared first, so that the null test below sees a failed creation. The checks are
        // EXPECTs because gtest's ASSERTs cannot be used in a function that returns a value;
        // callers assert on the returned surface instead.
        texture = nullptr;
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(D3DXCreateTexture(device_, 32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &texture),
                  D3D_OK);
        if (texture != nullptr) {
            EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        }
        return surface;
    }
};

// In clip space y points up, as on screen: (-1,-1) (0,1) (1,-1) runs clockwise.
const QuadVertex kClockwise[] = {{-0.8f, -0.8f, 0.5f, 0, 0},
                                 {0.0f, 0.8f, 0.5f, 0, 0},
                                 {0.8f, -0.8f, 0.5f, 0, 0}};
// The same corners with the last two swapped: the same pixels are covered and only the winding
// differs.
const QuadVertex kCounterClockwise[] = {{-0.8f, -0.8f, 0.5f, 0, 0},
                                        {0.8f, -0.8f, 0.5f, 0, 0},
                                        {0.0f, 0.8f, 0.5f, 0, 0}};

TEST_F(DrawingTest, CullModeDropsTrianglesByTheirWindingOnScreen)
{
    const struct {
        const char* name;
        DWORD cull;
        const QuadVertex* triangle;
        bool drawn;
    } cases[] = {
        {"CW culling, counter-clockwise", D3DCULL_CW, kCounterClockwise, true},
        {"CW culling, clockwise", D3DCULL_CW, kClockwise, false},
        {"CCW culling, counter-clockwise", D3DCULL_CCW, kCounterClockwise, false},
        {"CCW culling, clockwise", D3DCULL_CCW, kClockwise, true},
        {"no culling, clockwise", D3DCULL_NONE, kClockwise, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cull mode and clear are repeated for each case, so no case depends on the picture of the
        // one before.
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Fill(c.triangle, 1, 0xFFFF0000);
        const Image image = ReadBackBuffer();
        // Clip-space (0, 0) lies inside both triangles, so the centre pixel alone tells whether
        // one was drawn.
        EXPECT_EQ(image.At(kWidth / 2, kHeight / 2), c.drawn ? kRed : kBlack);
    }
}

TEST_F(DrawingTest, DepthTestKeepsTheNearerTriangleWhateverTheOrder)
{
    // Two full-screen triangles pairs at depth 0.3 and 0.6 (clip depth runs 0..1).
    auto quad = [](float z) {
        // Both triangles run counter-clockwise, the winding that D3DCULL_CW keeps.
        return std::vector<QuadVertex>{{-1, -1, z, 0, 0}, {1, -1, z, 0, 0}, {-1, 1, z, 0, 0},
                                       {-1, 1, z, 0, 0},  {1, -1, z, 0, 0}, {1, 1, z, 0, 0}};
    };
    const std::vector<QuadVertex> nearQuad = quad(0.3f);
    const std::vector<QuadVertex> farQuad = quad(0.6f);
    // With the near quad first, the far one has to fail against the stored 0.3; with the far quad
    // first, the near one has to replace 0.6. Without a depth test the last quad drawn would win,
    // and the first order would end up red.
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near drawn first" : "far drawn first");
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        if (nearFirst) {
            Fill(nearQuad.data(), 2, 0xFF00FF00);
            Fill(farQuad.data(), 2, 0xFFFF0000);
        } else {
            Fill(farQuad.data(), 2, 0xFFFF0000);
            Fill(nearQuad.data(), 2, 0xFF00FF00);
        }
        const Image image = ReadBackBuffer();
        // The two samples sit at opposite corners, near the ends of the diagonal that the
        // triangles share.
        EXPECT_EQ(image.At(3, 3), kGreen);
        EXPECT_EQ(image.At(kWidth - 2, kHeight - 2), kGreen);
    }
    // Beyond the far plane nothing is drawn; a depth cleared to 0.5 hides the far quad.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    Fill(farQuad.data(), 2, 0xFFFF0000);
    EXPECT_EQ(ReadBackBuffer().At(5, 5), kBlack);
    // The near quad still passes, 0.3 against 0.5, so the black above came from the depth test and
    // not from a draw that went missing.
    Fill(nearQuad.data(), 2, 0xFF00FF00);
    EXPECT_EQ(ReadBackBuffer().At(5, 5), kGreen);
}

TEST_F(DrawingTest, RenderTargetsAreStoredTopRowFirst)
{
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = MakeTarget(texture);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);  // no depth buffer of this size
    // The upper half of clip space (y > 0) is the top of the picture.
    const QuadVertex top[] = {{-1, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 0, 0}, {-1, 1, 0.5f, 0, 0},
                              {-1, 1, 0.5f, 0, 0}, {1, 0, 0.5f, 0, 0}, {1, 1, 0.5f, 0, 0}};
    Fill(top, 2, 0xFFFF0000);
    // OpenGL's own convention puts the bottom row first. Here y from 0 to 1 has to fill rows 0 to
    // 7 of 16, so row 7 is the last red one and row 8 the first black one; a flipped target would
    // have them the other way round.
    const Image target = Read(surface);
    ASSERT_EQ(target.width, 32u);
    ASSERT_EQ(target.height, 16u);
    EXPECT_EQ(target.At(0, 0), kRed);
    EXPECT_EQ(target.At(31, 7), kRed);
    EXPECT_EQ(target.At(0, 8), kBlack);
    EXPECT_EQ(target.At(31, 15), kBlack);

    // Sampled back, v = 0 is that top row.
    device_->SetRenderTarget(0, backBuffer_);
    // The back buffer has a depth buffer of matching size, so the test can go on again.
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Blue occurs nowhere in the texture. Black at the bottom below therefore has to come from the
    // sampled target and not from this clear.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawTextureFullScreen(texture);
    const Image image = ReadBackBuffer();
    EXPECT_EQ(image.At(kWidth / 2, 2), kRed);
    EXPECT_EQ(image.At(kWidth / 2, kHeight - 3), kBlack);
    // Optional: the picture is written for viewing only when the environment variable names a
    // directory.
    if (const char* dir = std::getenv("LUMOR_TEST_PNG_DIR"))
        WritePng(std::string(dir) + "/render-target-copy.png", image);

    // GetSurfaceLevel handed out a reference of its own, so surface and texture each need a
    // Release.
    surface->Release();
    texture->Release();
}

TEST_F(DrawingTest, PresentCaptureHandsOutTheBackBufferOnce)
{
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    // Switched on after the clear but before Present, as it is Present that takes the copy.
    lg::SetPresentCapture(true);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> frame;
    UINT width = 0;
    UINT height = 0;
    ASSERT_TRUE(lg::TakePresentedFrame(frame, width, height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    ASSERT_EQ(frame.size(), size_t{kWidth} * kHeight * 4);
    // The clear colour is packed as ARGB, 0xFF102030, while the captured bytes come in the order
    // red, green, blue, alpha: 10 20 30 FF.
    EXPECT_EQ((Rgba{frame[0], frame[1], frame[2], frame[3]}), (Rgba{0x10, 0x20, 0x30, 0xFF}));
    // Taking a frame uses it up, so a second take without a new Present has nothing to give.
    EXPECT_FALSE(lg::TakePresentedFrame(frame, width, height));
    lg::SetPresentCapture(false);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_FALSE(lg::TakePresentedFrame(frame, width, height));
}

// A full-screen pair of triangles.
const QuadVertex kScreen[] = {{-1, -1, 0.5f, 0, 0}, {1, -1, 0.5f, 0, 0}, {-1, 1, 0.5f, 0, 0},
                              {-1, 1, 0.5f, 0, 0},  {1, -1, 0.5f, 0, 0}, {1, 1, 0.5f, 0, 0}};

// Rows inside [top, bottom) and columns inside [left, right) hold `inside`, the rest `outside`.
void ExpectBox(const Image& image, const RECT& box, Rgba inside, Rgba outside)
{
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            // The casts keep the comparison signed, since RECT holds signed values and x and y are
            // unsigned. Right and bottom are exclusive, so an empty box such as {0, 0, 0, 0}
            // contains no pixel and the whole image has to be `outside`.
            const bool in = static_cast<LONG>(x) >= box.left && static_cast<LONG>(x) < box.right &&
                            static_cast<LONG>(y) >= box.top && static_cast<LONG>(y) < box.bottom;
            // Stops at the first wrong pixel instead of reporting thousands. An ASSERT only leaves
            // this helper, so the calling test carries on with its next case.
            ASSERT_EQ(image.At(x, y), in ? inside : outside) << "at " << x << "," << y;
        }
}

TEST_F(DrawingTest, ScissorTestClipsClearsAndDrawsToItsRows)
{
    const RECT band{0, 10, static_cast<LONG>(kWidth), 20};
    const RECT corner{8, 4, 24, 30};
    const D3DRECT cleared{0, 0, 16, 16};
    // `expected` is what should turn red. A clear with a rectangle is cut to the overlap of the
    // two: {0, 0, 16, 16} and {8, 4, 24, 30} leave {8, 4, 16, 16}. In the last row right is less
    // than left, so nothing may be drawn.
    const struct {
        const char* name;
        RECT scissor;
        bool enabled;
        bool draw;            // a full-screen draw, else a clear
        const D3DRECT* rect;  // of the clear
        RECT expected;
    } cases[] = {
        {"draw, rows only", band, true, true, nullptr, band},
        {"draw, a box", corner, true, true, nullptr, corner},
        {"draw, test off", band, false, true, nullptr, {0, 0, kWidth, kHeight}},
        {"clear of the target", band, true, false, nullptr, band},
        {"clear of a rectangle", corner, true, false, &cleared, {8, 4, 16, 16}},
        {"clear of a rectangle, test off", corner, false, false, &cleared, {0, 0, 16, 16}},
        {"inverted rectangle", {20, 20, 10, 10}, true, true, nullptr, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scissor test clips clears too. Left on from the previous case, it would keep this
        // clear from wiping the red outside its box.
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // The rectangle is set even for the cases with the test off, to show that it has no effect
        // until the switch is on.
        ASSERT_EQ(device_->SetScissorRect(&c.scissor), D3D_OK);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, c.enabled);
        if (c.draw)
            Fill(kScreen, 2, 0xFFFF0000);
        else
            device_->Clear(c.rect != nullptr ? 1 : 0, c.rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        ExpectBox(ReadBackBuffer(), c.expected, kRed, kBlack);
    }
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

TEST_F(DrawingTest, ANewRenderTargetResetsTheScissorRectangle)
{
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = MakeTarget(texture);
    ASSERT_NE(surface, nullptr);
    RECT rect{};
    ASSERT_EQ(device_->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.right, static_cast<LONG>(kWidth));
    EXPECT_EQ(rect.bottom, static_cast<LONG>(kHeight));
    // Unlike both the back buffer's and the target's full size, so the values read below can only
    // come from the change of target.
    const RECT small{1, 2, 3, 4};
    device_->SetScissorRect(&small);
    device_->SetRenderTarget(0, surface);
    ASSERT_EQ(device_->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 32);
    EXPECT_EQ(rect.bottom, 16);
    // A null rectangle is refused; it does not mean the full target.
    EXPECT_EQ(device_->SetScissorRect(nullptr), D3DERR_INVALIDCALL);
    // The back buffer is bound again before the releases, so the target is no longer in use when
    // it goes away.
    device_->SetRenderTarget(0, backBuffer_);
    surface->Release();
    texture->Release();
}

TEST_F(DrawingTest, DiscardModeDrawsNothingButKeepsTheState)
{
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // A red picture is laid down first; it is the evidence that nothing drawn while discarding
    // gets through.
    Fill(kScreen, 2, 0xFFFF0000);
    lg::SetPresentCapture(true);
    lg::SetDiscard(true);
    EXPECT_TRUE(lg::IsDiscarding());
    // Reports success as usual although the green must never appear.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0),
              D3D_OK);
    Fill(kScreen, 2, 0xFF00FF00);
    // Argument checks stay: a caller sees the same results in both modes.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3DERR_INVALIDCALL);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Present succeeds as well, but with capture on it has no frame to hand out.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> frame;
    UINT width = 0;
    UINT height = 0;
    EXPECT_FALSE(lg::TakePresentedFrame(frame, width, height)) << "nothing was presented";
    // Still the red from before discard mode: neither the green clear nor the green quad reached
    // the back buffer.
    EXPECT_EQ(ReadBackBuffer().At(kWidth / 2, kHeight / 2), kRed);

    // Creation and uploads still work, so resources made in the warm-up are whole.
    const QuadVertex uploaded[] = {kCounterClockwise[0], kCounterClockwise[1],
                                   kCounterClockwise[2]};
    // Created and filled while discarding but drawn only after the mode is off, at the end of the
    // test.
    IDirect3DVertexBuffer9* buffer = MakeVertices(uploaded, sizeof uploaded);
    lg::SetDiscard(false);
    lg::SetPresentCapture(false);
    // The cull mode set while discarding holds: a clockwise triangle is dropped.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Before discarding, culling was off. If the change to D3DCULL_CW had been lost, this triangle
    // would show up green.
    Fill(kClockwise, 1, 0xFF00FF00);
    EXPECT_EQ(ReadBackBuffer().At(kWidth / 2, kHeight / 2), kBlack);
    // Fill would make a buffer of its own, so the colour is set by hand here to draw the one
    // uploaded while discarding.
    const D3DXVECTOR4 green(0, 1, 0, 1);
    effect_->SetVector("vColor", &green);
    // Counter-clockwise passes the cull mode that still holds, so green at the centre proves that
    // the upload was kept.
    DrawList(effect_, buffer, 1);
    EXPECT_EQ(ReadBackBuffer().At(kWidth / 2, kHeight / 2), kGreen);
    buffer->Release();
}

TEST_F(DrawingTest, DiscardingOffscreenKeepsTheSetUpAndThenOnlyTheBackBuffer)
{
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = MakeTarget(texture);
    ASSERT_NE(surface, nullptr);
    lg::SetDiscardOffscreen(true);
    // Before the first Present: the set-up of a target read every frame.
    device_->SetRenderTarget(0, surface);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device_->SetRenderTarget(0, backBuffer_);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // From here on the target is off-screen work after a Present, so its green clear is accepted
    // and dropped, while the same clear on the back buffer takes effect.
    device_->SetRenderTarget(0, surface);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    device_->SetRenderTarget(0, backBuffer_);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
    lg::SetDiscardOffscreen(false);
    // Red is from the clear before Present. Green would mean the later one was carried out, and
    // any other colour that the set-up was dropped as well.
    EXPECT_EQ(Read(surface).At(0, 0), kRed);
    EXPECT_EQ(ReadBackBuffer().At(kWidth / 2, kHeight / 2), kGreen);
    surface->Release();
    texture->Release();
}

// Readback of frames coloured by their number; the window is left alone as offline.
class ReadbackTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        lg::SetPresentToWindow(false);
    }
    void TearDown() override
    {
        // These settings live outside the device. Resetting them here also covers tests that an
        // ASSERT ended early, so none of them has to clean up.
        lg::SetReadback(0);
        lg::SetDiscard(false);
        lg::SetPresentToWindow(true);
        DrawingTest::TearDown();
    }
    static D3DCOLOR Colour(uint64_t frame)
    {
        // The frame number travels in the blue byte: frame 0 gives 5, frame 4 gives 45. Up to
        // frame 25, which gives 255, it fits; beyond that the value would spill into green.
        return 0xFF000000u | static_cast<D3DCOLOR>(frame * 10 + 5);
    }
    // `frame` has to equal the number that readback will give this Present, because Take looks up
    // the colour by the number it receives. Tests count along by hand and start at 0 after
    // SetReadback.
    void PresentFrame(uint64_t frame)
    {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, Colour(frame), 1.0f, 0);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    // The frames due now, as their numbers, each checked against its colour.
    std::vector<uint64_t> Take()
    {
        std::vector<uint64_t> taken;
        UINT width = 0;
        UINT height = 0;
        uint64_t index = 0;
        // Takes until nothing more is due, so one call can return no frame, one or several, oldest
        // first.
        while (lg::TakeReadbackFrame(frame_, width, height, index)) {
            EXPECT_EQ(width, kWidth);
            EXPECT_EQ(height, kHeight);
            EXPECT_EQ(frame_.size(), size_t{kWidth} * kHeight * 4);
            // The last pixel is checked because it also shows that the copy reached the end of the
            // frame. Byte 2 of its four is blue.
            const size_t last = frame_.size() - 4;
            EXPECT_EQ(frame_[last + 2], Colour(index) & 0xFF) << "frame " << index;
            taken.push_back(index);
        }
        return taken;
    }
    // Filled again by each take; the last test compares it directly with a captured frame.
    std::vector<uint8_t> frame_;
};

TEST_F(ReadbackTest, FramesComeOutWhenTheRingIsFullAndAtTheFlush)
{
    using Frames = std::vector<uint64_t>;
    // With a ring of 3, a frame comes out once two more have been presented: frame 0 after frame
    // 2, frame 1 after frame 3.
    lg::SetReadback(3);
    PresentFrame(0);
    EXPECT_EQ(Take(), Frames{});
    PresentFrame(1);
    EXPECT_EQ(Take(), Frames{});
    PresentFrame(2);
    EXPECT_EQ(Take(), Frames{0});
    PresentFrame(3);
    EXPECT_EQ(Take(), Frames{1});
    // Makes the frames still in the ring due without further Presents, here 2 and 3.
    lg::FlushReadback();
    EXPECT_EQ(Take(), (Frames{2, 3}));
    // After a flush, new frames wait for the ring again.
    PresentFrame(4);
    EXPECT_EQ(Take(), Frames{});
    // The number is 4 and not 0: a flush empties the ring but does not restart the count.
    lg::FlushReadback();
    EXPECT_EQ(Take(), Frames{4});
}

TEST_F(ReadbackTest, NumbersCountDiscardedFramesAndShowDroppedOnes)
{
    using Frames = std::vector<uint64_t>;
    // A ring of 1 has no delay, so a frame is due right after its own Present.
    lg::SetReadback(1);
    lg::SetDiscard(true);
    // These three Presents give no frames but still use up numbers 0 to 2, which is why the next
    // real one is 3.
    for (uint64_t frame = 0; frame < 3; ++frame)
        PresentFrame(frame);
    EXPECT_EQ(Take(), Frames{});
    lg::SetDiscard(false);
    PresentFrame(3);
    EXPECT_EQ(Take(), Frames{3});

    lg::SetReadback(2);  // numbers start again
    for (uint64_t frame = 0; frame < 4; ++frame)
        PresentFrame(frame);  // nobody takes: 0 and 1 are dropped
    // The ring of 2 kept only the newest two. The gap in the numbers, starting at 2, is how a
    // caller can tell that frames were lost.
    lg::FlushReadback();
    EXPECT_EQ(Take(), (Frames{2, 3}));

    PresentFrame(4);
    lg::SetReadback(0);  // off drops what is pending
    // With readback off there is nothing left to make due, so frame 4 never comes out.
    lg::FlushReadback();
    EXPECT_EQ(Take(), Frames{});
}

TEST_F(ReadbackTest, ReadbackAndCaptureSeeTheSameFrame)
{
    // With a ring of 1 both paths have their frame ready after the single Present below.
    lg::SetReadback(1);
    lg::SetPresentCapture(true);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // A triangle instead of a plain colour: it is not the same upside down, so a difference in row
    // order between the two paths would show.
    Fill(kCounterClockwise, 1, 0xFF00FF00);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> captured;
    UINT width = 0;
    UINT height = 0;
    uint64_t index = 0;
    ASSERT_TRUE(lg::TakePresentedFrame(captured, width, height));
    ASSERT_TRUE(lg::TakeReadbackFrame(frame_, width, height, index));
    // Compares every byte, so size, row order and channel order all have to agree.
    EXPECT_EQ(frame_, captured);
    lg::SetPresentCapture(false);
}

}  // namespace
}  // namespace gfxtest
