// Whole frames through the plug-in: what the post pass leaves on screen, and what the
// shadow pass leaves in the shadow map.
#include "core/DeviceContext.h"
#include "core/Visualizer.h"
#include "geometry/MakeQuad.h"
#include "render/EffectCache.h"
#include "render/PostProcess.h"
#include "render/ShadowLight.h"

#include "support/RenderTestDevice.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <lumor/GfxHooks.h>
#include <lumor/WinHooks.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lg::TakeGlErrors();
        lw::UseManualClock(1000);
        ASSERT_EQ(host.Init(), 0);
        ASSERT_NE(TheVisualizer(), nullptr);
        lg::SetSwapInterval(0);
        lg::SetPresentCapture(true);
    }

    void TearDown() override
    {
        lg::SetPresentCapture(false);
        host.Quit();
        lw::UseRealClock();
        const std::vector<std::string> errors = lg::TakeGlErrors();
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // Renders `frames` frames 1/60 s apart with a steady spectrum; the last one is kept.
    void RenderFrames(int frames, uint8_t level)
    {
        for (int i = 0; i < frames; ++i) {
            lw::AdvanceClock(16);
            ASSERT_EQ(host.Render(lumortest::FlatSpectrum(level)), 0);
        }
        ASSERT_TRUE(lg::TakePresentedFrame(frame, width, height));
        ASSERT_EQ(frame.size(), size_t{width} * height * 4);
    }

    const uint8_t* At(UINT x, UINT y) const { return &frame[(size_t{y} * width + x) * 4]; }

    lumortest::ScriptedHost host;
    std::vector<uint8_t> frame;
    UINT width = 0, height = 0;
};

TEST_F(RenderFrameTest, PartsAreMadeAtTheOutputSize)
{
    Visualizer* visualizer = TheVisualizer();
    EffectCache* cache = visualizer->GetEffectCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetEntryId(0), 116);  // the post pass loads first
    EXPECT_EQ(cache->GetUseCount(116), 1);
    EXPECT_GE(cache->GetUseCount(117), 1);
    EXPECT_TRUE(lw::MessageBoxLog().empty());

    PostProcess* post = visualizer->GetPostProcessForTest();
    ASSERT_NE(post, nullptr);
    ASSERT_NE(post->GetEffect(), nullptr);
    ShadowLight* light = visualizer->GetShadowLight();
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->GetShadowMap(), nullptr);

    IDirect3DSurface9* shadowSurface = nullptr;
    ASSERT_EQ(light->GetShadowMap()->GetSurfaceLevel(0, &shadowSurface), D3D_OK);
    for (IDirect3DSurface9* surface : {post->GetSceneSurface(), shadowSurface}) {
        ASSERT_NE(surface, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, static_cast<UINT>(visualizer->GetWidth()));
        EXPECT_EQ(desc.Height, static_cast<UINT>(visualizer->GetHeight()));
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    }
    shadowSurface->Release();
    EXPECT_EQ(light->GetShadowMap()->GetLevelCount(), 1u);
}

TEST_F(RenderFrameTest, BandsBannerAndPicture)
{
    RenderFrames(5, 120);
    ASSERT_EQ(width, 800u);
    ASSERT_EQ(height, 600u);

    const UINT stripTop = height * 3 / 4;    // v just above 0.75
    const UINT stripEnd = height * 25 / 32;  // v up to 0.78125
    int letterPixels = 0;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const uint8_t* p = At(x, y);
            const int low = std::min({p[0], p[1], p[2]});
            if (y < height / 4 || (y >= stripTop && (y > stripEnd || x < width / 2))) {
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << "band pixel " << x << "," << y;
            } else if (y >= stripTop) {
                // The banner: grey lettering, no colour of its own.
                if (low > 80)
                    ++letterPixels;
                ASSERT_LE(std::max({p[0], p[1], p[2]}) - low, 24)
                    << "banner pixel " << x << "," << y;
            } else {
                ASSERT_GE(low, 10) << "picture pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(letterPixels, 200);
}

TEST_F(RenderFrameTest, ShadowMapHoldsEncodedDepths)
{
    RenderFrames(3, 120);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(TheVisualizer()->GetShadowLight()->GetShadowMap()->GetSurfaceLevel(0, &surface),
              D3D_OK);
    std::vector<uint8_t> map;
    UINT w = 0, h = 0;
    ASSERT_TRUE(lg::ReadSurface(surface, map, w, h));
    surface->Release();

    int white = 0, objects = 0;
    for (size_t i = 0; i + 3 < map.size(); i += 4) {
        const uint8_t* p = &map[i];
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
            ++white;
            continue;
        }
        ++objects;
        // Tenths in red plus the rest in green gives back the raw depth in blue.
        const double decoded = p[0] / 255.0 + p[1] / 2550.0;
        ASSERT_NEAR(decoded, p[2] / 255.0, 0.006) << "texel " << i / 4;
        const double tenths = std::round(p[0] / 25.5);
        ASSERT_LE(std::fabs(p[0] - tenths * 25.5), 1.0) << "red is not a tenth: " << int(p[0]);
    }
    // The field fills the middle of the light's view; the rest stays white.
    EXPECT_GT(objects, static_cast<int>(w * h / 20));
    EXPECT_GT(white, 0);
}

// The post pass draws the middle band and the black bands with their own programs, each
// clipped to its rows; the picture must be the one full-screen draw of the whole program,
// also where row centres fall exactly on a band's edge (heights 2 mod 4).
TEST(PostPassRows, SplitDrawsGiveTheWholeProgramsPicture)
{
    for (int32_t screenY : {120, 121, 122, 123}) {
        SCOPED_TRACE(screenY);
        lumortest::ScriptedHost host;
        lw::UseManualClock(1000);
        host.WriteSettingsFile("[Lumor]\nScreenX=160\nScreenY=" + std::to_string(screenY) +
                               "\nTimeRes=20\nSpectRes=20\n");
        ASSERT_EQ(host.Init(), 0);
        Visualizer* visualizer = TheVisualizer();
        ASSERT_NE(visualizer, nullptr);
        lg::SetPresentCapture(true);
        for (int i = 0; i < 3; ++i) {
            lw::AdvanceClock(16);
            ASSERT_EQ(host.Render(lumortest::FlatSpectrum(200)), 0);
        }
        std::vector<uint8_t> split;
        UINT width = 0, height = 0;
        ASSERT_TRUE(lg::TakePresentedFrame(split, width, height));
        lg::SetPresentCapture(false);

        // Again over the same scene and parameters, in one draw.
        IDirect3DDevice9* device = visualizer->GetDevice();
        IDirect3DSurface9* backBuffer = visualizer->GetDeviceContext()->GetBackBuffer();
        ID3DXEffect* effect = visualizer->GetPostProcessForTest()->GetEffect();
        ASSERT_NE(effect, nullptr);
        IDirect3DVertexBuffer9* quad = nullptr;
        uint32_t vertexCount = 0;
        MakeQuad(&quad, &vertexCount, D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, -1, 0),
                 D3DXVECTOR3(-1, 1, 0), D3DXVECTOR3(1, 1, 0));
        ASSERT_NE(quad, nullptr);
        device->SetRenderTarget(0, backBuffer);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);
        device->BeginScene();
        rendertest::DrawStrip(device, effect, "RenderTarget", quad, kQuadVertexFvf,
                              sizeof(QuadVertex));
        device->EndScene();
        quad->Release();
        std::vector<uint8_t> whole;
        ASSERT_TRUE(lg::ReadSurface(backBuffer, whole, width, height));
        ASSERT_EQ(whole.size(), split.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(whole[i], split[i]) << "row " << i / 4 / width << " column " << i / 4 % width;
        host.Quit();
        lw::UseRealClock();
    }
}

TEST(PostPassRows, RowsOfTheBandsAndOfTheSceneTheyRead)
{
    for (int32_t height = 1; height <= 1300; ++height) {
        const RowSpan middle = PostProcess::MiddleRows(height);
        const RowSpan scene = PostProcess::SceneRows(height);
        const RowSpan banner = PostProcess::BannerRows(height);
        for (int32_t y = 0; y < height; ++y) {
            const double v = (y + 0.5) / height;
            const bool inMiddle = y >= middle.top && y < middle.bottom;
            ASSERT_EQ(inMiddle, v >= 0.25 && v <= 0.75) << height << " row " << y;
            // A cleared row must read only the banner's border, half a texel of its
            // coarsest level (one texel high) past either edge.
            const double bannerV = (v - 0.75) * 2.0 * 16.0;
            if (y < banner.top || y >= banner.bottom) {
                ASSERT_TRUE(bannerV < -0.5 || bannerV > 1.5) << height << " row " << y;
            }
            if (!inMiddle)
                continue;
            // The farthest texel rows the distortion and the linear filter reach.
            for (double offset : {-1.0 / 26.0, 1.0 / 26.0}) {
                const double t = (v + offset) * height - 0.5;
                const int32_t first = static_cast<int32_t>(std::floor(t));
                if (first < 0 || first + 1 >= height) {
                    ASSERT_EQ(scene.top, 0) << height;  // wraps: every row
                    ASSERT_EQ(scene.bottom, height) << height;
                } else {
                    ASSERT_GE(first, scene.top) << height << " row " << y;
                    ASSERT_LT(first + 1, scene.bottom) << height << " row " << y;
                }
            }
        }
    }
    // At 600 rows: a quarter each side is band, and some 40% of the scene is never read.
    EXPECT_EQ(PostProcess::MiddleRows(600).top, 150);
    EXPECT_EQ(PostProcess::MiddleRows(600).bottom, 450);
    EXPECT_LT(PostProcess::SceneRows(600).bottom - PostProcess::SceneRows(600).top, 360);
    // Of the 300 band rows, a tenth read the banner.
    EXPECT_LT(PostProcess::BannerRows(600).bottom - PostProcess::BannerRows(600).top, 100);
}

}  // namespace
