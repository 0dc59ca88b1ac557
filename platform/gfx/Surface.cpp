/*
 * Describes one level of a texture and, for a render target, owns the framebuffer that draws into
 * it. The constructor stores plain pointers to the device and the container and takes no reference
 * on either. CreateFramebuffer is a separate step after construction and reports failure by its
 * result.
 */
#include "Surface.h"

#include "Device.h"
#include "GlErrorLog.h"

namespace lg {

Surface::Surface(Device* device, IUnknown* container, GLuint texture, UINT level, UINT width,
                 UINT height, D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type)
    : device_(device), container_(container), texture_(texture), level_(level), width_(width),
      height_(height), format_(format), usage_(usage), type_(type)
{}

Surface::~Surface()
{
    device_->ForgetSurface(this);
    if (framebuffer_ != 0 && device_->MakeCurrent())
        gl.DeleteFramebuffers(1, &framebuffer_);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = {format_, type_, usage_, D3DPOOL_DEFAULT, width_, height_};
    return D3D_OK;
}

bool Surface::CreateFramebuffer(GLuint depthBuffer)
{
    if (!device_->MakeCurrent())
        return false;
    gl.GenFramebuffers(1, &framebuffer_);
    // The caller's binding is kept and put back below, so making a surface does not change the
    // draw target.
    GLint previous = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_,
                            static_cast<GLint>(level_));
    // The device's one depth buffer serves every target of the output size.
    hasDepth_ =
        depthBuffer != 0 && width_ == device_->GetWidth() && height_ == device_->GetHeight();
    // On an 800 by 600 device, a 400 by 300 target gets no depth.
    if (hasDepth_)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   depthBuffer);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    LG_GL_CHECK("Surface::CreateFramebuffer");
    if (!complete) {
        gl.DeleteFramebuffers(1, &framebuffer_);
        // Zero keeps the destructor from deleting the name again.
        framebuffer_ = 0;
    }
    return complete;
}

}  // namespace lg
