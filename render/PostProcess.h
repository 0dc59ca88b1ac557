#pragma once

#include <lumor/D3DX9.h>

#include <cstdint>

// Rows [top, bottom) of a render target, the top row 0.
struct RowSpan {
    int32_t top = 0;
    int32_t bottom = 0;
};

// The full-screen pass: owns the scene target the colour pass draws into, and draws it
// into the back buffer distorted, blurred by loudness and framed by the banner bands.
class PostProcess {
public:
    // The rows of a target `height` rows high that show the middle band: those whose
    // centre lies in it, and a row whose centre falls on the band's edge (which only the
    // whole program itself can place, so it draws the first and last of them). Every
    // other row is wholly in a black band and is drawn with the banner alone.
    static RowSpan MiddleRows(int32_t height);
    // The rows of a scene `height` rows high that the middle band can read: its rows
    // widened by the largest distortion offset (1/26 of the texture), the second row of
    // the linear filter and a spare row. The blur runs along rows and adds none; past an
    // edge the scene wraps, and then it is every row.
    static RowSpan SceneRows(int32_t height);
    // The rows whose banner read can meet the banner: RenderBandsPS reads it at
    // v = (y - 0.75) * 32 with border addressing, so a row whose centre reads outside
    // v = -0.5 to 1.5 takes only border texels, at any mip level, and is black. Those rows
    // are cleared instead of drawn.
    static RowSpan BannerRows(int32_t height);

    PostProcess() = default;
    ~PostProcess();
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    // `techniqueName` is kept, not copied: it must outlive the PostProcess. It draws the
    // middle band's edge rows; the program's technique "Middle" draws the rows between
    // them from offsets that "StoreOffsets" draws here once, and "Bands" the rows of the
    // black bands.
    void Init(int32_t effectId, const char* techniqueName);
    IDirect3DSurface9* GetSceneSurface() const { return sceneSurface; }
    ID3DXEffect* GetEffect() const { return effect; }

    // Advances the distortion clock by the Visualizer's frame delta.
    void Animate();
    // The same with an explicit delta in seconds.
    void AnimateBy(float frameDelta);
    void Render(IDirect3DSurface9* target);

    const D3DXVECTOR3& GetPhases() const { return phases; }
    float GetClock() const { return clock; }

private:
    // Draws the offsets of the middle band's pixels into 8-bit targets of the output's
    // size, for the technique "Middle"; without them, the whole program draws the band.
    void StoreOffsets(UINT width, UINT height);
    bool HasStoredOffsets(UINT width, UINT height) const;

    IDirect3DTexture9* scene = nullptr;
    IDirect3DSurface9* sceneSurface = nullptr;
    IDirect3DVertexBuffer9* quad = nullptr;
    ID3DXEffect* effect = nullptr;
    const char* techniqueName = nullptr;
    IDirect3DTexture9* offsetMaps[3] = {nullptr, nullptr, nullptr};
    // Each output pixel's three offsets, read once from the offset maps (see StoreOffsets).
    IDirect3DTexture9* storedOffsets[2] = {nullptr, nullptr};
    D3DXVECTOR3 phases{0.0f, 0.0f, 0.0f};
    float clock = 0.0f;
    IDirect3DTexture9* banner = nullptr;
    IDirect3DDevice9* device = nullptr;
};
