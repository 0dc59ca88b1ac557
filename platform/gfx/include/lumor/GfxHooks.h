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

// A picture drawn elsewhere (RGBA, top row first, of the back buffer's size) for the next
// Present to show in place of what the back buffer holds, also in discard mode: it fills
// the back buffer, and the overlay, capture and the window go on as for a frame drawn
// here. One of another size is not shown. `rgba` must stay valid until that Present.
void SetPresentPicture(const uint8_t* rgba, UINT width, UINT height);

// Swap interval of Present: 0 for offline rendering and benchmarks, 1 (vsync) by default.
void SetSwapInterval(int interval);

// Discard mode, for stepping the plug-in through frames nobody will see: while on, Clear,
// the draws and Present check their arguments, change no pixel and succeed. Resources are
// still created and filled, and state is still set, so the frames after it are the same
// as if every frame had been drawn. A target drawn once at set-up is not: start the
// plug-in before turning discard on. The plug-in reads it to skip work that only chooses
// what to draw.
void SetDiscard(bool on);
bool IsDiscarding();

// On by default. Off (offline and headless runs): Present neither blits to the window nor
// swaps; the frame is read from the back buffer by capture or readback as before.
void SetPresentToWindow(bool on);

// Readback through a ring of `depth` pixel-buffer objects (at most kMaxReadbackDepth;
// 0, the default, turns it off and drops what is pending). Each Present starts reading
// the back buffer and returns without waiting, so the read overlaps the next frame.
// Frames are numbered by the Presents since readback was turned on, discarded ones
// included, so that a warm-up keeps the numbers of the frames after it.
constexpr unsigned kMaxReadbackDepth = 8;
void SetReadback(unsigned depth);

// Hands out the oldest frame being read, RGBA with the top row first, once the ring is
// full (its slot is needed by the next Present) or after FlushReadback. Take after every
// Present: a Present that finds the ring full drops the oldest frame, which shows as a gap
// in the numbers. The storage of `rgba` is reused. False when no frame is due.
bool TakeReadbackFrame(std::vector<uint8_t>& rgba, UINT& width, UINT& height, uint64_t& frameIndex);
// Makes every frame being read due, for the end of a render: take until it says false.
// Frames still being read when their device goes are lost, so flush before that.
void FlushReadback();

// Frame timing for the benchmark. Frames: every Present ends with glFinish, so a frame's
// time is its own. Passes: each part of a frame also ends with glFinish and is recorded:
// the drawing into one render target (from SetRenderTarget to the next one or to
// Present), the readback and the present, and the host's time between Present and the
// next frame's first SetRenderTarget.
enum class FrameTiming { Off, Frames, Passes };
void SetFrameTiming(FrameTiming timing);

enum class FramePart { Target, Readback, Present, Host };
struct FramePartTime {
    FramePart part;
    const void* target;  // the render target of a Target part, else null
    double ms;
    uint64_t triangles;  // drawn in this part
    // Processor time of the thread that drew the part. The part ends with glFinish,
    // which sleeps, so this is the work the drawing thread does itself (vertex
    // processing, set-up and binning) while the raster threads can only wait for it.
    double cpuMs;
    // A Target part: the render target drawn earlier in the same frame that its draws
    // sampled (the last one bound), else null. What reads what tells the passes apart.
    const void* read = nullptr;
};
// The parts recorded since the last call, oldest first. The storage of `parts` is reused.
void TakeFramePartTimes(std::vector<FramePartTime>& parts);

// While on, draws and clears into any render target but the back buffer are discarded,
// as in discard mode: a frame is then the post pass alone, the ceiling of a frame's cost.
// What a device draws before its first Present is its set-up, such as a target it
// fills once and reads every frame, and is kept.
void SetDiscardOffscreen(bool on);

// The contexts a device made after this splits each instanced draw of an object pass
// over (1: one context, as always; 0: as the environment's LUMOR_SPLIT_CONTEXTS says).
// A draw qualifies when it writes depth with the depth test on, blends nothing and uses
// no stencil; every other draw stays on the device's own context. The pixels are the same
// for every count.
void SetSplitContexts(int contexts);
// The draws split over contexts so far, in this process.
uint64_t SplitDraws();
// The count a device splits over unless told: from the cores it may use and the pixels of
// a frame.
int DefaultSplitContexts(int cores, int64_t pixels);

}  // namespace lg
