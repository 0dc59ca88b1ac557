#include "core/Visualizer.h"

#include "core/DeviceContext.h"
#include "core/SafeRelease.h"
#include "field/ObjectField.h"
#include "field/SpectrumHistory.h"
#include "plugin/OutputWindow.h"
#include "plugin/PluginSettings.h"
#include "render/Camera.h"
#include "render/EffectCache.h"
#include "render/PostProcess.h"
#include "render/ShadowLight.h"

#include <lumor/D3DX9.h>
#include <lumor/Win.h>

#include <cmath>
#include <cstdio>

namespace {

Visualizer* g_visualizer = nullptr;
// Not a member: a restarted visualization goes on where the camera stopped.
float g_cameraPhase = 0.0f;

constexpr float kHalfPi = 1.5707964f;
constexpr float kPhaseWrap = 3141.5928f;  // a thousand times pi

}  // namespace

Visualizer* TheVisualizer()
{
    return g_visualizer;
}

void StopVisualizer()
{
    if (!g_visualizer)
        return;
    g_visualizer->Release();
    SafeDelete(g_visualizer);
}

void StartVisualizer()
{
    StopVisualizer();
    // The parts find the device and the window size through the global pointer while
    // they are being made, so it is set before Start.
    g_visualizer = new Visualizer();
    SetFocus(GetOutputWindow());
    bool started = false;
    try {
        started = g_visualizer->Start(GetOutputWindow(), Settings().ScreenX, Settings().ScreenY);
    } catch (...) {
        started = false;
    }
    if (!started)
        StopVisualizer();
}

float GetCameraPhase()
{
    return g_cameraPhase;
}

void SetCameraPhase(float phase)
{
    g_cameraPhase = phase;
}

float CameraPhaseStep(float volume, float frameDelta, int32_t camSpeed, int32_t camFollowMusic)
{
    float speed = std::exp(std::exp(0.0125f * static_cast<float>(camSpeed)));
    float follow = static_cast<float>(camFollowMusic);
    float dt = frameDelta;
    return (volume * dt * 0.0014285714f * follow * 0.01f + (1.0f - follow * 0.01f) * dt) * speed *
           0.2f;
}

float AdvanceCameraPhase(float phase, float step)
{
    float next = phase + step;
    // Exactly 0, not the excess: the path is not periodic in 1000 pi. NaN never compares
    // as past the wrap, so a phase that is not finite would stay so for good.
    return next >= kPhaseWrap || !std::isfinite(next) ? 0.0f : next;
}

Visualizer::Visualizer() : spectrumHistory(new SpectrumHistory()) {}

Visualizer::~Visualizer()
{
    Release();
}

bool Visualizer::Start(HWND outputWindow, int32_t outputWidth, int32_t outputHeight)
{
    if (!outputWindow)
        return false;
    window = outputWindow;
    // A hand-edited settings file may hold sizes and counts the drawing code cannot use.
    width = UsableWidth(outputWidth);
    height = UsableHeight(outputHeight);
    spectrumHistory->Allocate(UsableBandCount(Settings().TimeRes),
                              UsableRowCount(Settings().SpectRes));

    deviceContext = new DeviceContext();
    HRESULT hr = deviceContext->Create(window, width, height, false);
    if (FAILED(hr)) {
        char text[256];
        std::snprintf(text, sizeof text, "Error: %s", DXGetErrorDescription(hr));
        MessageBoxA(nullptr, text, "Error", MB_ICONERROR);
        return false;
    }
    device = deviceContext->GetDevice();

    effectCache = new EffectCache();

    postProcess = new PostProcess();
    postProcess->Init(116, "RenderTarget");

    camera = new Camera();
    camera->SetView(D3DXVECTOR3(0.0f, -1000.0f, 400.0f), D3DXVECTOR3(0.0f, 0.0f, -200.0f),
                    D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    camera->SetProjection(kHalfPi, static_cast<float>(width) / static_cast<float>(height), 80.0f,
                          3000.0f);

    shadowLight = new ShadowLight();
    shadowLight->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    shadowLight->SetDirection(-0.3f, -0.5f, -0.2f);

    objectField = new ObjectField();
    objectField->Build();

    // The first frame's delta is the time from here to that frame.
    lastTimeMs = timeGetTime();
    return true;
}

void Visualizer::Update()
{
    uint32_t now = timeGetTime();
    frameDelta = static_cast<float>(now - lastTimeMs) * 0.001f;
    lastTimeMs = now;

    if (!camera)
        return;  // never started
    objectField->Update();
    spectrumHistory->Advance();
    postProcess->Animate();

    // Read every frame, so the dialog's sliders move a running camera at once.
    const PluginSettings& settings = Settings();
    float step = CameraPhaseStep(spectrumHistory->GetVolume(), frameDelta,
                                 UsableCameraSetting(settings.CamSpeed),
                                 UsableCameraSetting(settings.CamFollowMusic));
    g_cameraPhase = AdvanceCameraPhase(g_cameraPhase, step);

    float p = g_cameraPhase;
    camera->SetEye(D3DXVECTOR3(std::cos(p) * 400.0f, std::cos(p * 0.33333334f) * 1500.0f,
                               std::sin(p) * 100.0f + 390.0f));
    camera->SetTarget(D3DXVECTOR3(std::cos(p + kHalfPi) * 400.0f,
                                  std::cos(p * 0.33333334f + kHalfPi) * 1500.0f,
                                  std::sin(p) * 10.0f));
    camera->SetUp(
        D3DXVECTOR3(std::sin(p * 0.23255813f) * 0.5f, std::cos(p * 0.14285715f) * 0.5f, 1.0f));
}

HRESULT Visualizer::Render()
{
    if (!device || !objectField)
        return E_FAIL;
    shadowLight->RenderShadowPass();

    device->SetRenderTarget(0, postProcess->GetSceneSurface());
    // The whole target is cleared, though only the rows below are read: llvmpipe has no
    // scissored clear, and GL draws one as a quad that writes colour and depth, dearer
    // than clearing every tile.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // The post pass reads only these rows of the scene, so only they are drawn. The shadow
    // map stays whole, since any visible object may read any of it.
    const RowSpan rows = GetSceneRows();
    const RECT sceneRows = {0, rows.top, width, rows.bottom};
    device->SetScissorRect(&sceneRows);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    device->BeginScene();
    objectField->DrawColorPass();
    device->EndScene();
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

    postProcess->Render(deviceContext->GetBackBuffer());
    return device->Present(nullptr, nullptr, nullptr, nullptr);
}

RowSpan Visualizer::GetSceneRows() const
{
    return PostProcess::SceneRows(height);
}

void Visualizer::Release()
{
    // Effect holders before the cache, device-resource holders before the device.
    if (objectField) {
        objectField->Release();
        SafeDelete(objectField);
    }
    SafeDelete(shadowLight);
    SafeDelete(camera);
    SafeDelete(postProcess);
    SafeDelete(effectCache);
    if (deviceContext) {
        deviceContext->Release();
        SafeDelete(deviceContext);
    }
    device = nullptr;
    if (spectrumHistory) {
        spectrumHistory->Release();
        SafeDelete(spectrumHistory);
    }
}
