/*
 * Models a directional light as an orthographic camera and renders the objects from it into a
 * texture of the output's size. The constructor takes the device and makes the target; without a
 * device or target the shadow pass does nothing. Both matrices stay zero until SetDirection has
 * run.
 */
#include "render/ShadowLight.h"

#include "core/SafeRelease.h"
#include "core/Visualizer.h"
#include "field/ObjectField.h"

ShadowLight::ShadowLight()
{
    Visualizer* visualizer = TheVisualizer();
    if (!visualizer)
        return;
    device = visualizer->GetDevice();
    if (!device)
        return;
    D3DXCreateTexture(device, static_cast<UINT>(visualizer->GetWidth()),
                      static_cast<UINT>(visualizer->GetHeight()), 1, D3DUSAGE_RENDERTARGET,
                      D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shadowMap);
    if (shadowMap)
        shadowMap->GetSurfaceLevel(0, &shadowSurface);
}

ShadowLight::~ShadowLight()
{
    // GetSurfaceLevel took its own reference, so the surface and its texture are each released.
    SafeRelease(shadowSurface);
    SafeRelease(shadowMap);
}

void ShadowLight::SetColor(float r, float g, float b, float a)
{
    color = D3DXVECTOR4(r, g, b, a);
}

void ShadowLight::SetDirection(float x, float y, float z)
{
    const D3DXVECTOR3 raw(x, y, z);
    D3DXVec3Normalize(&direction, &raw);

    const D3DXVECTOR3& d = direction;
    // The eye backs away from the aim point (0, 0, 100): direction (1, 0, 0) gives (-1800, 0,
    // 100).
    lightEye = D3DXVECTOR3(-d.x * 1800.0f, -d.y * 1800.0f, -d.z * 1800.0f + 100.0f);
    const D3DXVECTOR3 aim(0.0f, 0.0f, 100.0f);
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXMATRIX view;
    D3DXMatrixLookAtRH(&view, &lightEye, &aim, &up);
    // The depth range runs from 1790 units before the aim point to 1550 beyond it.
    D3DXMatrixOrthoRH(&lightProjection, 3500.0f, 1400.0f, 10.0f, 3350.0f);
    D3DXMatrixMultiply(&lightViewProjection, &view, &lightProjection);
}

void ShadowLight::RenderShadowPass()
{
    // Without a shadow map there is nothing to draw into; the back buffer stays untouched.
    if (!device || !shadowSurface)
        return;
    device->SetRenderTarget(0, shadowSurface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    device->BeginScene();
    Visualizer* visualizer = TheVisualizer();
    if (ObjectField* field = visualizer ? visualizer->GetObjectField() : nullptr)
        field->DrawShadowPass();
    device->EndScene();
}
