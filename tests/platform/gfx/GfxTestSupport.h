// Shared pieces of the drawing-platform tests: a window with a device on it, pixel
// read-back, effects from text and a PNG writer for looking at results.
#pragma once

#include <lumor/D3DX9.h>
#include <lumor/GfxHooks.h>
#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gfxtest {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);

struct Image {
    std::vector<uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;
    Rgba At(UINT x, UINT y) const;
};

// A top-level window of the windowing platform (SDL window with GL).
HWND CreateTestWindow(int width, int height);

// Full-screen-capable vertex: position and one texture coordinate (FVF 0x102).
struct QuadVertex {
    float x, y, z, u, v;
};

// Writes RGBA rows (top first) as an 8-bit RGBA PNG.
bool WritePng(const std::string& path, const Image& image);

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 48;

    void SetUp() override;
    void TearDown() override;

    // Compiles or fails the test with the log.
    ID3DXEffect* MakeEffect(const std::string& text);
    // kFlatEffect with an identity world matrix.
    ID3DXEffect* MakeFlatEffect();
    IDirect3DVertexBuffer9* MakeVertices(const void* data, UINT bytes);
    IDirect3DIndexBuffer9* MakeIndices(const uint16_t* data, UINT count);
    Image Read(IDirect3DSurface9* surface);
    Image ReadBackBuffer();
    // Draws `count` vertices as a list (3 per triangle) with technique 0 pass `pass`.
    void DrawList(ID3DXEffect* effect, IDirect3DVertexBuffer9* vertices, UINT triangles);
    // Copies `texture` over the whole render target, point-sampled, v = 0 at the top.
    void DrawTextureFullScreen(IDirect3DTexture9* texture);

    HWND window_ = nullptr;
    IDirect3D9* direct3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DSurface9* backBuffer_ = nullptr;
};

// A device test that draws with the flat effect, made at set-up.
class FlatEffectTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    ID3DXEffect* effect_ = nullptr;
};

// Position in, a colour parameter out; the simplest program a test can draw with.
extern const char kFlatEffect[];

}  // namespace gfxtest
