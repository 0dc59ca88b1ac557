// Draws Dear ImGui draw data into the bound framebuffer of a context whose render targets
// are stored top row first, as the device's are. One per device, made on first use.
#pragma once

#include "GlFunctions.h"

struct ImDrawData;
struct ImFontAtlas;

namespace lg {

class OverlayRenderer {
public:
    OverlayRenderer() = default;
    ~OverlayRenderer();
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // Needs the context current. False when the program or the atlas cannot be made; the
    // renderer is then empty and draws nothing.
    bool Create(ImFontAtlas& atlas, GLenum textureUnit);
    void Release();
    // Drops the names without GL calls, for when the context is already gone.
    void Forget();

    // Leaves its own program, vertex array, texture, blend, cull, depth, scissor and fill
    // state set; the caller puts its state back.
    void Draw(const ImDrawData& data, int width, int height);

private:
    GLuint program_ = 0;
    GLint projection_ = -1;
    GLint texture_ = -1;
    GLuint vertexArray_ = 0;
    GLuint vertices_ = 0;
    GLuint indices_ = 0;
    GLuint font_ = 0;
    GLenum textureUnit_ = 0;
};

}  // namespace lg
