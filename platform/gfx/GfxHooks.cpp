// The controls of GfxHooks.h.
#include "Controls.h"
#include "Device.h"
#include "GlErrorLog.h"
#include "Surface.h"

#include <lumor/GfxHooks.h>

namespace lg {

void SetCapsProfile(CapsProfile profile)
{
    Controls::Get().capsProfile = profile;
}

CapsProfile GetCapsProfile()
{
    return Controls::Get().capsProfile;
}

void SetCreateDeviceFailure(HRESULT hr)
{
    Controls::Get().createFailure = hr;
}

bool ReadSurface(IDirect3DSurface9* surface, std::vector<uint8_t>& rgba, UINT& width, UINT& height)
{
    if (surface == nullptr)
        return false;
    Surface* source = static_cast<Surface*>(surface);
    return source->GetDevice()->ReadPixels(source, rgba, width, height);
}

std::string RendererString(IDirect3DDevice9* device)
{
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

void SetPresentCapture(bool on)
{
    Controls& controls = Controls::Get();
    controls.presentCapture = on;
    if (!on)
        controls.frameReady = false;
}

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

}  // namespace lg
