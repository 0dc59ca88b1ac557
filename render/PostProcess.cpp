#include "render/PostProcess.h"

#include "core/SafeRelease.h"
#include "core/Visualizer.h"
#include "field/SpectrumHistory.h"
#include "geometry/MakeQuad.h"
#include "plugin/PluginEntry.h"
#include "render/EffectCache.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kOffsetMapIds[3] = {119, 120, 121};
constexpr int32_t kBannerId = 124;
constexpr const char* kMiddleTechnique = "Middle";
constexpr const char* kBandsTechnique = "Bands";
constexpr const char* kStoreOffsetsTechnique = "StoreOffsets";
constexpr const char* kStoredOffsetNames[2] = {"Offsets01", "Offsets2"};
constexpr double kDistortionReach = 1.0 / 26.0;  // of the texture, the largest offset
constexpr int32_t kSpareRows = 1;                // for the rounding of coordinates and offsets

}  // namespace

RowSpan PostProcess::MiddleRows(int32_t height)
{
    // Row y's centre is v = (y + 0.5) / height, in the middle band from v = 0.25 to 0.75
    // inclusive, that is from height to 3 height in units of 4 (y + 0.5) = 4y + 2.
    if (height <= 0)
        return {};
    return {(height + 1) / 4, (3 * height - 2) / 4 + 1};
}

RowSpan PostProcess::SceneRows(int32_t height)
{
    const RowSpan middle = MiddleRows(height);
    if (middle.bottom <= middle.top)
        return {};
    // A centre v reads at most kDistortionReach away, at texel row t = v * height - 0.5,
    // which the linear filter takes from rows floor(t) and floor(t) + 1.
    const double reach = kDistortionReach * height;
    const int32_t top = static_cast<int32_t>(std::floor(middle.top - reach)) - kSpareRows;
    const int32_t bottom =
        static_cast<int32_t>(std::floor(middle.bottom - 1 + reach)) + 2 + kSpareRows;
    // Past an edge the address mode wraps to the other one: keep the whole scene.
    if (top < 0 || bottom > height)
        return {0, height};
    return {top, bottom};
}

RowSpan PostProcess::BannerRows(int32_t height)
{
    // From v = -2 to 3, generous against the interpolation's rounding, and a spare row.
    const int32_t top = static_cast<int32_t>(std::floor(height * (0.75 - 2.0 / 32.0))) - 1;
    const int32_t bottom = static_cast<int32_t>(std::ceil(height * (0.75 + 3.0 / 32.0))) + 1;
    return {std::clamp(top, 0, std::max(height, 0)), std::clamp(bottom, 0, std::max(height, 0))};
}

PostProcess::~PostProcess()
{
    SafeRelease(scene);
    SafeRelease(sceneSurface);
    SafeRelease(quad);
    for (IDirect3DTexture9*& map : offsetMaps)
        SafeRelease(map);
    for (IDirect3DTexture9*& target : storedOffsets)
        SafeRelease(target);
    SafeRelease(banner);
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
    if (!visualizer)
        return;
    device = visualizer->GetDevice();
    if (!device)
        return;

    SafeRelease(sceneSurface);
    SafeRelease(scene);
    D3DXCreateTexture(device, static_cast<UINT>(visualizer->GetWidth()),
                      static_cast<UINT>(visualizer->GetHeight()), 1, D3DUSAGE_RENDERTARGET,
                      D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &scene);
    if (scene)
        scene->GetSurfaceLevel(0, &sceneSurface);

    const ModuleRecord* module = GetPluginModule();
    HMODULE instance = module ? module->moduleInstance : nullptr;
    for (int i = 0; i < 3; ++i) {
        SafeRelease(offsetMaps[i]);
        D3DXCreateTextureFromResourceA(device, instance, MAKEINTRESOURCEA(kOffsetMapIds[i]),
                                       &offsetMaps[i]);
    }
    SafeRelease(banner);
    D3DXCreateTextureFromResourceA(device, instance, MAKEINTRESOURCEA(kBannerId), &banner);

    techniqueName = technique;

    EffectCache* cache = visualizer->GetEffectCache();
    if (effect && cache)
        cache->ReleaseEffect(effect);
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

    StoreOffsets(static_cast<UINT>(visualizer->GetWidth()),
                 static_cast<UINT>(visualizer->GetHeight()));
}

void PostProcess::StoreOffsets(UINT width, UINT height)
{
    for (IDirect3DTexture9*& target : storedOffsets) {
        SafeRelease(target);
        D3DXCreateTexture(device, width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &target);
    }
    UINT passes = 0;
    if (!effect || !quad || !storedOffsets[0] || !storedOffsets[1] ||
        FAILED(effect->SetTechnique(kStoreOffsetsTechnique)) || FAILED(effect->Begin(&passes, 0)) ||
        passes != 2) {
        if (effect && passes != 0)
            effect->End();
        for (IDirect3DTexture9*& target : storedOffsets)
            SafeRelease(target);
        return;
    }

    // The same quad over the band's rows as in every frame, so that each pixel gets the
    // coordinates and the filter footprint that it gets then.
    IDirect3DSurface9* previousTarget = nullptr;
    device->GetRenderTarget(0, &previousTarget);
    DWORD depth = D3DZB_FALSE;
    DWORD blend = FALSE;
    device->GetRenderState(D3DRS_ZENABLE, &depth);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    device->SetFVF(kQuadVertexFvf);
    device->SetStreamSource(0, quad, 0, sizeof(QuadVertex));
    const RowSpan middle = MiddleRows(static_cast<int32_t>(height));
    const RECT rows = {0, middle.top, static_cast<LONG>(width), middle.bottom};
    for (UINT pass = 0; pass < passes; ++pass) {
        IDirect3DSurface9* surface = nullptr;
        storedOffsets[pass]->GetSurfaceLevel(0, &surface);
        if (surface) {
            device->SetRenderTarget(0, surface);
            device->SetScissorRect(&rows);
            device->BeginScene();
            effect->BeginPass(pass);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            effect->EndPass();
            device->EndScene();
        }
        SafeRelease(surface);
    }
    effect->End();
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    device->SetRenderState(D3DRS_ZENABLE, depth);
    if (previousTarget)
        device->SetRenderTarget(0, previousTarget);
    SafeRelease(previousTarget);

    for (int i = 0; i < 2; ++i)
        effect->SetTexture(kStoredOffsetNames[i], storedOffsets[i]);
}

bool PostProcess::HasStoredOffsets(UINT width, UINT height) const
{
    D3DSURFACE_DESC desc{};
    return storedOffsets[0] && SUCCEEDED(storedOffsets[0]->GetLevelDesc(0, &desc)) &&
           desc.Width == width && desc.Height == height;
}

void PostProcess::Animate()
{
    Visualizer* visualizer = TheVisualizer();
    AnimateBy(visualizer ? visualizer->GetFrameDelta() : 0.0f);
}

void PostProcess::AnimateBy(float frameDelta)
{
    clock = clock + frameDelta;
    if (clock > 999999.875f)
        clock = 0.0f;
    phases.x = (std::sin(clock * 2.1f + 0.1f) + 1.0f) * 0.5f;
    phases.y = (std::sin(clock * 2.8f + 0.2f) + 1.0f) * 0.5f;
    phases.z = (std::sin(clock * 1.6f + 0.3f) + 1.0f) * 0.5f;
}

void PostProcess::Render(IDirect3DSurface9* target)
{
    if (!device || !target)
        return;
    device->SetRenderTarget(0, target);
    // The quad lies at the near plane, so the depth test passed every pixel anyway. Off,
    // llvmpipe shades whole tiles without reading or writing the depth buffer, which the
    // next frame clears before it is read.
    DWORD depth = D3DZB_FALSE;
    device->GetRenderState(D3DRS_ZENABLE, &depth);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->BeginScene();
    if (effect && scene && quad) {
        Visualizer* visualizer = TheVisualizer();
        const SpectrumHistory* history = visualizer ? visualizer->GetSpectrumHistory() : nullptr;
        const float volume = history ? history->GetVolume() : 0.0f;

        effect->SetFloat("fVolume", volume * 0.0016666667f);
        const D3DXVECTOR4 distort(phases.x, phases.y, phases.z, clock);
        effect->SetVector("vDistort", &distort);
        device->SetFVF(kQuadVertexFvf);
        device->SetStreamSource(0, quad, 0, sizeof(QuadVertex));

        D3DSURFACE_DESC desc{};
        target->GetDesc(&desc);
        const int32_t width = static_cast<int32_t>(desc.Width);
        const int32_t height = static_cast<int32_t>(desc.Height);
        const RowSpan middle = MiddleRows(height);
        // Only the band's first and last row can have a centre within float error of its
        // edge, where the whole program itself chooses; the rows between are middle alone.
        const RowSpan inner = {middle.top + 1, std::max(middle.top + 1, middle.bottom - 1)};
        // Each technique draws the same quad, clipped to its rows, so every pixel gets the
        // coordinates and the filter footprint of the one full-screen draw. No technique:
        // the rows are cleared to black.
        auto drawRows = [&](const char* technique, int32_t top, int32_t bottom) {
            if (bottom <= top)
                return;
            const RECT rows = {0, top, width, bottom};
            device->SetScissorRect(&rows);
            if (!technique) {
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
                return;
            }
            // A program without the band or middle technique still draws right, only slower.
            if (FAILED(effect->SetTechnique(technique)) &&
                FAILED(effect->SetTechnique(techniqueName)))
                return;
            UINT passes = 0;
            effect->Begin(&passes, 0);
            effect->BeginPass(0);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            effect->EndPass();
            effect->End();
        };
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        drawRows(techniqueName, middle.top, std::min(inner.top, middle.bottom));
        drawRows(HasStoredOffsets(desc.Width, desc.Height) ? kMiddleTechnique : techniqueName,
                 inner.top, inner.bottom);
        drawRows(techniqueName, inner.bottom, middle.bottom);
        // A band's rows beyond the banner's reach are black, which a clear gives at no read.
        const RowSpan reach = BannerRows(height);
        for (const RowSpan band : {RowSpan{0, middle.top}, RowSpan{middle.bottom, height}}) {
            drawRows(nullptr, band.top, std::min(band.bottom, reach.top));
            drawRows(kBandsTechnique, std::max(band.top, reach.top),
                     std::min(band.bottom, reach.bottom));
            drawRows(nullptr, std::max(band.top, reach.bottom), band.bottom);
        }
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    } else {
        // Nothing sound to draw with: show black rather than a stale back buffer.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    device->EndScene();
    device->SetRenderState(D3DRS_ZENABLE, depth);
}
