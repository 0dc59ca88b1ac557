/*
 * Runs the overlay's callback for a frame and draws what it recorded into a framebuffer. The ImGui
 * renderer is made at the first frame with draw data. A failure to make it is remembered, and
 * Release does not clear that.
 */
#include "OverlayRenderer.h"

#include "ImGuiRenderer.h"
#include "Overlay.h"

#include <new>

namespace lg {

OverlayRenderer::OverlayRenderer() = default;
OverlayRenderer::~OverlayRenderer() = default;

bool OverlayRenderer::Draw(GLuint framebuffer, UINT width, UINT height, GLenum textureUnit)
{
    Overlay& overlay = Overlay::Get();
    const ImDrawData* data = overlay.Record(width, height);
    // The callback has run by now, even when the renderer failed earlier.
    if (data == nullptr || failed_)
        return false;
    if (renderer_ == nullptr) {
        ImFontAtlas* atlas = overlay.Atlas();
        if (atlas != nullptr)
            renderer_.reset(new (std::nothrow) lgl::ImGuiRenderer);
        // A missing atlas leaves the renderer null, so *atlas is not reached.
        if (renderer_ == nullptr ||
            !renderer_->Create(*atlas, textureUnit, lgl::ImGuiRenderer::Rows::TopFirst)) {
            renderer_.reset();
            failed_ = true;
            return false;
        }
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    renderer_->Draw(*data, static_cast<int>(width), static_cast<int>(height));
    return true;
}

void OverlayRenderer::Release()
{
    renderer_.reset();
}

void OverlayRenderer::Forget()
{
    if (renderer_ != nullptr)
        renderer_->Forget();
    renderer_.reset();
}

}  // namespace lg
