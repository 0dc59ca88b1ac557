#pragma once

#include <lumor/D3D9.h>

#include <cstdint>

class SpectrumHistory;
class DeviceContext;
class EffectCache;
class PostProcess;
class Camera;
class ShadowLight;
class ObjectField;
struct RowSpan;

// Owns every drawing part, creates them in a fixed order on the output window, advances
// and draws them once per host frame and releases them in the reverse dependency order.
class Visualizer {
public:
    Visualizer();
    ~Visualizer();
    Visualizer(const Visualizer&) = delete;
    Visualizer& operator=(const Visualizer&) = delete;

    bool Start(HWND window, int32_t width, int32_t height);
    void Update();
    HRESULT Render();
    // Safe after a start that failed part-way, and more than once.
    void Release();

    SpectrumHistory* GetSpectrumHistory() const { return spectrumHistory; }
    DeviceContext* GetDeviceContext() const { return deviceContext; }
    EffectCache* GetEffectCache() const { return effectCache; }
    Camera* GetCamera() const { return camera; }
    ShadowLight* GetShadowLight() const { return shadowLight; }
    ObjectField* GetObjectField() const { return objectField; }
    IDirect3DDevice9* GetDevice() const { return device; }
    HWND GetWindow() const { return window; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    float GetFrameDelta() const { return frameDelta; }
    // The rows of the scene that the colour pass clears and draws: those the post pass reads.
    RowSpan GetSceneRows() const;
    // Tests only: no part reaches the post pass; the Visualizer alone drives it.
    PostProcess* GetPostProcessForTest() const { return postProcess; }

private:
    SpectrumHistory* spectrumHistory = nullptr;
    DeviceContext* deviceContext = nullptr;
    EffectCache* effectCache = nullptr;
    PostProcess* postProcess = nullptr;
    Camera* camera = nullptr;
    ShadowLight* shadowLight = nullptr;
    ObjectField* objectField = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t lastTimeMs = 0;
    float frameDelta = 0.0f;
};

// The process-wide Visualizer, null when there is none.
Visualizer* TheVisualizer();
// Replaces any Visualizer by a fresh one started on the output window; none on failure.
void StartVisualizer();
// Releases and frees the process-wide Visualizer, if any.
void StopVisualizer();

// The camera path's position; outlives every Visualizer.
float GetCameraPhase();
void SetCameraPhase(float phase);
// One frame's phase step for the path speed and music-following settings.
float CameraPhaseStep(float volume, float frameDelta, int32_t camSpeed, int32_t camFollowMusic);
// phase + step, or exactly 0 once it reaches a thousand times pi or is not finite.
float AdvanceCameraPhase(float phase, float step);
