// The controls of GfxHooks.h.
#include "Controls.h"
#include "Device.h"
#include "GlErrorLog.h"
#include "SplitFrame.h"
#include "Surface.h"

#include <lumor/GfxHooks.h>

#include <algorithm>

namespace lg {

void SetCapsProfile(CapsProfile profile)
{
    Controls::Get().capsProfile = profile;
}

void SetCreateDeviceFailure(HRESULT hr)
{
    Controls::Get().createFailure = hr;
}

// Reads through the device that owns the surface. The downcast is unchecked, so the surface must
// be one this backend created. Null gives false and leaves the outputs as they were.
bool ReadSurface(IDirect3DSurface9* surface, std::vector<uint8_t>& rgba, UINT& width, UINT& height)
{
    if (surface == nullptr)
        return false;
    Surface* source = static_cast<Surface*>(surface);
    return source->GetDevice()->ReadPixels(source, rgba, width, height);
}

std::string RendererString(IDirect3DDevice9* device)
{
    // glGetString answers for the current context, so the device's own is made current first; the
    // previous one is not put back here. An empty result means no device or no context, and "?" a
    // string the driver did not give.
    if (device == nullptr || !static_cast<Device*>(device)->MakeCurrent())
        return {};
    const GLubyte* renderer = gl.GetString(GL_RENDERER);
    const GLubyte* version = gl.GetString(GL_VERSION);
    std::string text = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "?";
    text += ", OpenGL ";
    text += version != nullptr ? reinterpret_cast<const char*>(version) : "?";
    return text;
}

std::vector<std::string> TakeGlErrors()
{
    return GlErrorLog::Take();
}

// Switching capture off also drops a frame still waiting, so a later TakePresentedFrame does not
// hand out that old picture.
void SetPresentCapture(bool on)
{
    Controls& controls = Controls::Get();
    controls.presentCapture = on;
    if (!on)
        controls.frameReady = false;
}

// A captured frame is handed out once: its pixels are copied and frameReady is cleared, so the
// next call gives false until another frame is ready.
bool TakePresentedFrame(std::vector<uint8_t>& rgba, UINT& width, UINT& height)
{
    Controls& controls = Controls::Get();
    if (!controls.frameReady)
        return false;
    rgba.assign(controls.frame.begin(), controls.frame.end());
    width = controls.frameWidth;
    height = controls.frameHeight;
    controls.frameReady = false;
    return true;
}

void SetSwapInterval(int interval)
{
    Controls::Get().swapInterval = interval;
}

void SetDiscard(bool on)
{
    Controls::Get().discard = on;
}

bool IsDiscarding()
{
    return Controls::Get().discard;
}

void SetPresentPicture(const uint8_t* rgba, UINT width, UINT height)
{
    Controls& controls = Controls::Get();
    // Keeps the pointer and not the pixels, so the caller's memory must stay valid while the
    // picture is set.
    controls.presentPicture = rgba;
    controls.presentPictureWidth = width;
    controls.presentPictureHeight = height;
}

void SetPresentToWindow(bool on)
{
    Controls::Get().presentToWindow = on;
}

void SetReadback(unsigned depth)
{
    Controls& controls = Controls::Get();
    if (controls.readbackDevice != nullptr)
        controls.readbackDevice->DropReadback();
    controls.readbackDepth = std::min(depth, kMaxReadbackDepth);
    // Numbering restarts, and the flush mark has to restart with it: one left at 10 would still
    // cover the new frames 0 to 9.
    controls.nextFrameIndex = 0;
    controls.flushedBelow = 0;
}

bool TakeReadbackFrame(std::vector<uint8_t>& rgba, UINT& width, UINT& height, uint64_t& frameIndex)
{
    Device* device = Controls::Get().readbackDevice;
    return device != nullptr && device->TakeReadback(rgba, width, height, frameIndex);
}

void FlushReadback()
{
    Controls& controls = Controls::Get();
    // Sets a mark and waits for nothing: with nextFrameIndex at 5, the frames 0 to 4 lie below it.
    controls.flushedBelow = controls.nextFrameIndex;
}

void SetFrameTiming(FrameTiming timing)
{
    Controls& controls = Controls::Get();
    controls.timing = timing;
    controls.parts.clear();
    controls.parts.reserve(32);
    controls.open = {FramePart::Host, nullptr, 0.0, 0, 0.0};
    controls.openedAt = 0.0;
}

void TakeFramePartTimes(std::vector<FramePartTime>& parts)
{
    Controls& controls = Controls::Get();
    // Copied and not swapped, so the list keeps the room SetFrameTiming reserved. The part still
    // open is not included.
    parts.assign(controls.parts.begin(), controls.parts.end());
    controls.parts.clear();
}

void SetDiscardOffscreen(bool on)
{
    Controls::Get().discardOffscreen = on;
}

uint64_t SplitDraws()
{
    return Controls::Get().splitDraws;
}

int DefaultSplitContexts(int cores, int64_t pixels)
{
    return SplitFrame::Default(cores, pixels);
}

void SetSplitContexts(int contexts)
{
    Controls::Get().splitContexts = contexts > 0 ? contexts : 0;
}

}  // namespace lg
