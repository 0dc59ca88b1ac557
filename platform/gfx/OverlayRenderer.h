// The host's overlay on one device: what a frame recorded, drawn over the back buffer by
// a renderer made on the device's context at the first frame the overlay is on, with the
// glyph atlas in a texture of its own, uploaded again whenever the atlas changed.
#pragma once

#include "Gl.h"

#include <lumor/D3D9.h>

#include <cstdint>
#include <memory>

namespace lgl {
class ImGuiRenderer;
}

namespace lg {

class OverlayRenderer {
public:
    OverlayRenderer();
    ~OverlayRenderer();
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // Records the overlay's frame and draws it into `framebuffer`, with the glyphs on
    // `textureUnit`. True when it drew or made its renderer: GL's draw state is then the
    // renderer's, and the device puts its own back. A renderer that could not be made is
    // not tried again.
    bool Draw(GLuint framebuffer, UINT width, UINT height, GLenum textureUnit);

    // With the device's context current; Forget when the context is already gone.
    void Release();
    void Forget();

private:
    bool Create(GLenum textureUnit);

    std::unique_ptr<lgl::ImGuiRenderer> renderer_;
    GLuint glyphs_ = 0;
    uint64_t glyphsVersion_ = 0;
    bool failed_ = false;
};

}  // namespace lg
