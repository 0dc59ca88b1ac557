#pragma once

#include <lumor/D3DX9.h>

// The scene's one directional light: its colour, its direction, the orthographic
// view-projection looking along it, and the shadow map the shadow pass fills.
class ShadowLight {
public:
    // Takes the Visualizer's device and creates the shadow map at the output size.
    ShadowLight();
    ~ShadowLight();
    ShadowLight(const ShadowLight&) = delete;
    ShadowLight& operator=(const ShadowLight&) = delete;

    void SetColor(float r, float g, float b, float a);
    // Normalises the direction and rebuilds the light view-projection.
    void SetDirection(float x, float y, float z);

    const D3DXVECTOR4& GetColor() const { return color; }
    const D3DXVECTOR3& GetDirection() const { return direction; }
    const D3DXMATRIX& GetLightViewProjection() const { return lightViewProjection; }
    IDirect3DTexture9* GetShadowMap() const { return shadowMap; }
    // Where the light stands: 1800 units back along the direction from (0, 0, 100).
    const D3DXVECTOR3& GetLightEye() const { return lightEye; }
    const D3DXMATRIX& GetLightProjection() const { return lightProjection; }

    // Clears the shadow map to white and draws the objects' depths into it. Leaves the
    // render target on the shadow map.
    void RenderShadowPass();

private:
    D3DXVECTOR4 color{1.0f, 1.0f, 1.0f, 1.0f};
    D3DXVECTOR3 direction{0.0f, 0.0f, 0.0f};
    D3DXMATRIX lightViewProjection{};
    IDirect3DTexture9* shadowMap = nullptr;
    IDirect3DSurface9* shadowSurface = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DXVECTOR3 lightEye{0.0f, 0.0f, 0.0f};
    D3DXMATRIX lightProjection{};
};
