// Controls of the drawing platform for tests, the benchmark and the offline renderer.
#pragma once

#include <lumor/D3D9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lg {

// What the device reports as its shader model, so every branch of the device set-up
// and both draw paths of the instanced mesh run on any GL 3.3 machine.
enum class CapsProfile {
    Real,          // the real device: shader model 3.0 on GL 3.3
    Vs20WithInst,  // vertex shader 2.0, the "INST" format supported
    Vs20NoInst,    // vertex shader 2.0, no "INST": the one-by-one path
    Vs11Ps14,      // vertex shader 1.1, pixel shader 1.4
};
void SetCapsProfile(CapsProfile profile);
CapsProfile GetCapsProfile();

// Makes the next CreateDevice calls fail with `hr` (0 clears it), as when no GL 3.3
// context can be had.
void SetCreateDeviceFailure(HRESULT hr);

// Reads a render target (a texture level or the back buffer) as RGBA8 rows, top row first.
bool ReadSurface(IDirect3DSurface9* surface, std::vector<uint8_t>& rgba, UINT& width, UINT& height);

// GL_RENDERER and GL_VERSION of the device's context.
std::string RendererString(IDirect3DDevice9* device);

// GL errors raised since the last call (KHR_debug or glGetError), as text; empty when none.
// In debug builds and tests every GL error is also counted here.
std::vector<std::string> TakeGlErrors();

// Offline rendering: while on, every Present also keeps a copy of the back buffer (RGBA,
// top row first) that TakePresentedFrame hands out once. The copy reuses its storage.
void SetPresentCapture(bool on);
bool TakePresentedFrame(std::vector<uint8_t>& rgba, UINT& width, UINT& height);

// Swap interval of Present: 0 for offline rendering and benchmarks, 1 (vsync) by default.
void SetSwapInterval(int interval);

}  // namespace lg
