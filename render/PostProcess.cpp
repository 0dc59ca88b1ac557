#include "render/PostProcess.h"

#include "core/Visualizer.h"
#include "field/SpectrumHistory.h"
#include "geometry/MakeQuad.h"
#include "plugin/PluginEntry.h"
#include "render/EffectCache.h"

#include <cmath>

namespace {

constexpr int32_t kOffsetMapIds[3] = {119, 120, 121};
constexpr int32_t kBannerId = 124;

template <typename T>
void ReleaseObject(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

PostProcess::~PostProcess()
{
    ReleaseObject(scene);
    ReleaseObject(sceneSurface);
    ReleaseObject(quad);
    for (IDirect3DTexture9*& map : offsetMaps) ReleaseObject(map);
    ReleaseObject(banner);
    if (effect) {
        Visualizer* visualizer = TheVisualizer();
        if (EffectCache* cache = visualizer ? visualizer->GetEffectCache() : nullptr)
            cache->ReleaseEffect(effect);
        effect = nullptr;
    }
}

void PostProcess::Init(int32_t effectId, const char* technique)
{
    Visualizer* visualizer = TheVisualizer();
    if (!visualizer) return;
    device = visualizer->GetDevice();
    if (!device) return;

    ReleaseObject(sceneSurface);
    ReleaseObject(scene);
    D3DXCreateTexture(device, static_cast<UINT>(visualizer->GetWidth()),
                      static_cast<UINT>(visualizer->GetHeight()), 1, D3DUSAGE_RENDERTARGET,
                      D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &scene);
    if (scene) scene->GetSurfaceLevel(0, &sceneSurface);

    const ModuleRecord* module = GetPluginModule();
    HMODULE instance = module ? module->moduleInstance : nullptr;
    for (int i = 0; i < 3; ++i) {
        ReleaseObject(offsetMaps[i]);
        D3DXCreateTextureFromResourceA(device, instance, MAKEINTRESOURCEA(kOffsetMapIds[i]),
                                       &offsetMaps[i]);
    }
    ReleaseObject(banner);
    D3DXCreateTextureFromResourceA(device, instance, MAKEINTRESOURCEA(kBannerId), &banner);

    techniqueName = technique;

    EffectCache* cache = visualizer->GetEffectCache();
    if (effect && cache) cache->ReleaseEffect(effect);
    effect = cache ? cache->AcquireEffect(effectId) : nullptr;

    if (effect) {
        effect->SetTexture("Scene", scene);
        effect->SetTexture("NormalTex0", offsetMaps[0]);
        effect->SetTexture("NormalTex1", offsetMaps[1]);
        effect->SetTexture("NormalTex2", offsetMaps[2]);
        effect->SetTexture("Text", banner);
    }

    uint32_t vertexCount = 0;  // always four; Render draws two triangles
    MakeQuad(&quad, &vertexCount, D3DXVECTOR3(-1.0f, -1.0f, 0.0f), D3DXVECTOR3(1.0f, -1.0f, 0.0f),
             D3DXVECTOR3(-1.0f, 1.0f, 0.0f), D3DXVECTOR3(1.0f, 1.0f, 0.0f));
}

void PostProcess::Animate()
{
    Visualizer* visualizer = TheVisualizer();
    AnimateBy(visualizer ? visualizer->GetFrameDelta() : 0.0f);
}

void PostProcess::AnimateBy(float frameDelta)
{
    clock = clock + frameDelta;
    if (clock > 999999.875f) clock = 0.0f;
    phases.x = (std::sin(clock * 2.1f + 0.1f) + 1.0f) * 0.5f;
    phases.y = (std::sin(clock * 2.8f + 0.2f) + 1.0f) * 0.5f;
    phases.z = (std::sin(clock * 1.6f + 0.3f) + 1.0f) * 0.5f;
}

void PostProcess::Render(IDirect3DSurface9* target)
{
    if (!device || !target) return;
    device->SetRenderTarget(0, target);
    device->BeginScene();
    if (effect && scene && quad) {
        Visualizer* visualizer = TheVisualizer();
        const SpectrumHistory* history = visualizer ? visualizer->GetSpectrumHistory() : nullptr;
        const float volume = history ? history->GetVolume() : 0.0f;

        effect->SetTechnique(techniqueName);
        effect->SetFloat("fVolume", volume * 0.0016666667f);
        const D3DXVECTOR4 distort(phases.x, phases.y, phases.z, clock);
        effect->SetVector("vDistort", &distort);
        device->SetFVF(kQuadVertexFvf);
        device->SetStreamSource(0, quad, 0, sizeof(QuadVertex));
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        effect->EndPass();
        effect->End();
    } else {
        // Nothing sound to draw with: show black rather than a stale back buffer.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    device->EndScene();
}
