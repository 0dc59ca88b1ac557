#pragma once

#include <lumor/D3DX9.h>

#include <cstdint>

// The full-screen pass: owns the scene target the colour pass draws into, and draws it
// into the back buffer distorted, blurred by loudness and framed by the banner bands.
class PostProcess {
public:
    PostProcess() = default;
    ~PostProcess();
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    // `techniqueName` is kept, not copied: it must outlive the PostProcess.
    void Init(int32_t effectId, const char* techniqueName);
    IDirect3DSurface9* GetSceneSurface() const { return sceneSurface; }
    IDirect3DTexture9* GetScene() const { return scene; }
    ID3DXEffect* GetEffect() const { return effect; }

    // Advances the distortion clock by the Visualizer's frame delta.
    void Animate();
    // The same with an explicit delta in seconds.
    void AnimateBy(float frameDelta);
    void Render(IDirect3DSurface9* target);

    const D3DXVECTOR3& GetPhases() const { return phases; }
    float GetClock() const { return clock; }

private:
    IDirect3DTexture9* scene = nullptr;
    IDirect3DSurface9* sceneSurface = nullptr;
    IDirect3DVertexBuffer9* quad = nullptr;
    ID3DXEffect* effect = nullptr;
    const char* techniqueName = nullptr;
    IDirect3DTexture9* offsetMaps[3] = {nullptr, nullptr, nullptr};
    D3DXVECTOR3 phases{0.0f, 0.0f, 0.0f};
    float clock = 0.0f;
    IDirect3DTexture9* banner = nullptr;
    IDirect3DDevice9* device = nullptr;
};
