// Draws Dear ImGui draw data into the bound framebuffer: the dialog's window, or the
// drawing platform's back buffer for the host's overlay. One per context and atlas.
#pragma once

#include "GlFunctions.h"

struct ImDrawData;
struct ImFontAtlas;

namespace lgl {

class ImGuiRenderer {
public:
    ImGuiRenderer() = default;
    ~ImGuiRenderer();
    ImGuiRenderer(const ImGuiRenderer&) = delete;
    ImGuiRenderer& operator=(const ImGuiRenderer&) = delete;

    // Row order of the framebuffer drawn into: a window's first row is its bottom; the
    // drawing platform stores its targets top row first.
    enum class Rows { BottomFirst, TopFirst };

    // Needs the context current. False when the program or the atlas cannot be made; the
    // renderer is then empty and draws nothing.
    bool Create(ImFontAtlas& atlas, GLenum textureUnit, Rows rows);
    void Release();
    // Drops the names without GL calls, for when the context is already gone.
    void Forget();

    // Into a framebuffer of `width` by `height` pixels. Leaves its own viewport, program,
    // vertex array, texture, blend, cull, depth and fill state set, and the scissor test
    // off so that a later clear clears everything; a caller with state of its own puts
    // it back.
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
    Rows rows_ = Rows::BottomFirst;
};

}  // namespace lgl
