/*
 * Turns ImGui's vertex and index lists into GL draw calls with one small shader program. Create
 * builds the program, uploads the font atlas as a texture and records the vertex layout in a
 * vertex array. Draw then sets the GL state, maps display coordinates to clip space and issues one
 * scissored indexed draw per visible command. A program name of zero marks the renderer as empty:
 * Draw returns at once, which is also the state after Release, Forget or a failed Create.
 */
#include "ImGuiRenderer.h"

#include "GlProgram.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace lgl {
namespace {

// The attribute locations 0 to 2 are the indices that Create passes to VertexAttribPointer, so the
// two must change together.
const char kVertexShader[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
uniform mat4 projection;
out vec2 fragmentUv;
out vec4 fragmentColour;
void main()
{
    fragmentUv = uv;
    fragmentColour = colour;
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Text and solid shapes share this shader: ImGui points the uv of a solid shape at a white texel
// of the atlas, which leaves the vertex colour as it is.
const char kPixelShader[] = R"(#version 330 core
in vec2 fragmentUv;
in vec4 fragmentColour;
uniform sampler2D atlas;
out vec4 result;
void main()
{
    result = fragmentColour * texture(atlas, fragmentUv);
}
)";

}  // namespace

// Makes GL calls for the names still held, so the context must be current here unless Release or
// Forget has zeroed them.
ImGuiRenderer::~ImGuiRenderer()
{
    Release();
}

bool ImGuiRenderer::Create(ImFontAtlas& atlas, GLenum textureUnit, Rows rows)
{
    textureUnit_ = textureUnit;
    rows_ = rows;
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint pixel = CompileShader(GL_FRAGMENT_SHADER, kPixelShader);
    if (vertex != 0 && pixel != 0)
        program_ = LinkProgram(vertex, pixel);
    // LinkProgram leaves the shaders to its caller, and a linked program no longer needs them, so
    // they are deleted whether or not linking worked.
    if (vertex != 0)
        gl.DeleteShader(vertex);
    if (pixel != 0)
        gl.DeleteShader(pixel);
    if (program_ == 0)
        return false;
    projection_ = gl.GetUniformLocation(program_, "projection");
    texture_ = gl.GetUniformLocation(program_, "atlas");

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // The program already exists here; Release deletes it and zeroes its name, so that Draw stays
    // off.
    if (pixels == nullptr) {
        Release();
        return false;
    }
    gl.GenTextures(1, &font_);
    gl.ActiveTexture(textureUnit_);
    gl.BindTexture(GL_TEXTURE_2D, font_);
    // GL's default minifying filter reads mipmaps; with only level 0 uploaded the texture would be
    // incomplete and could not be sampled.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    gl.GenVertexArrays(1, &vertexArray_);
    gl.GenBuffers(1, &vertices_);
    gl.GenBuffers(1, &indices_);
    gl.BindVertexArray(vertexArray_);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertices_);
    // The vertex array records this index buffer binding, so it must be bound first; Draw then
    // gets the indices back with the vertex array alone.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    const GLsizei stride = sizeof(ImDrawVert);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.EnableVertexAttribArray(2);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
    // Normalised, so the four colour bytes reach the shader as 0 to 1: 255 becomes 1.0.
    gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
    return true;
}

// With every name zero, the destructor's Release finds nothing to delete and makes no GL call.
void ImGuiRenderer::Forget()
{
    font_ = vertices_ = indices_ = vertexArray_ = program_ = 0;
}

// Tests each name, so it also cleans up a half-built renderer, and zeroes them all so that a
// second call does nothing.
void ImGuiRenderer::Release()
{
    if (font_ != 0)
        gl.DeleteTextures(1, &font_);
    if (vertices_ != 0)
        gl.DeleteBuffers(1, &vertices_);
    if (indices_ != 0)
        gl.DeleteBuffers(1, &indices_);
    if (vertexArray_ != 0)
        gl.DeleteVertexArrays(1, &vertexArray_);
    if (program_ != 0)
        gl.DeleteProgram(program_);
    font_ = vertices_ = indices_ = vertexArray_ = program_ = 0;
}

void ImGuiRenderer::Draw(const ImDrawData& data, int width, int height)
{
    if (program_ == 0 || width <= 0 || height <= 0)
        return;
    gl.Viewport(0, 0, width, height);
    gl.Enable(GL_BLEND);
    gl.BlendEquation(GL_FUNC_ADD);
    // Alpha has its own source factor of one so that an opaque target stays opaque:
    // half-transparent over opaque gives 0.5 + 1 * 0.5 = 1, where a source-alpha factor would give
    // 0.75.
    gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Enable(GL_SCISSOR_TEST);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const float left = data.DisplayPos.x;
    const float right = left + data.DisplaySize.x;
    // ImGui's y grows downwards; where the first row is the bottom, clip y is flipped.
    const bool topFirst = rows_ == Rows::TopFirst;
    // With a display from y 0 to 100, TopFirst has top 100 and bottom 0, so y 0 lands on clip -1,
    // the framebuffer's first row. BottomFirst swaps the two and y 0 lands on clip +1, its last
    // row.
    const float top = topFirst ? data.DisplayPos.y + data.DisplaySize.y : data.DisplayPos.y;
    const float bottom = topFirst ? data.DisplayPos.y : data.DisplayPos.y + data.DisplaySize.y;
    // Column-major, as ImGui's own GL backend writes it.
    const float projection[16] = {
        2.0f / (right - left),
        0.0f,
        0.0f,
        0.0f,
        0.0f,
        2.0f / (top - bottom),
        0.0f,
        0.0f,
        0.0f,
        0.0f,
        -1.0f,
        0.0f,
        (right + left) / (left - right),
        (top + bottom) / (bottom - top),
        0.0f,
        1.0f,
    };
    // Pixels of the display to pixels of the framebuffer (a window's drawable may be
    // larger than its size in points).
    const float scaleX = static_cast<float>(width) / data.DisplaySize.x;
    const float scaleY = static_cast<float>(height) / data.DisplaySize.y;
    gl.UseProgram(program_);
    gl.UniformMatrix4fv(projection_, 1, GL_FALSE, projection);
    // A sampler uniform takes the unit's index, not its enum: GL_TEXTURE2 is passed as 2.
    gl.Uniform1i(texture_, static_cast<GLint>(textureUnit_ - GL_TEXTURE0));
    gl.ActiveTexture(textureUnit_);
    gl.BindTexture(GL_TEXTURE_2D, font_);
    gl.BindVertexArray(vertexArray_);
    // The vertex array does not hold the GL_ARRAY_BUFFER binding, and the vertex uploads below go
    // to whatever is bound there.
    gl.BindBuffer(GL_ARRAY_BUFFER, vertices_);

    const GLenum indexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        // Each list replaces the whole contents of the same two buffers, so the attribute pointers
        // set in Create still apply, and draws already issued keep the data they were given.
        gl.BufferData(GL_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                      list->VtxBuffer.Data, GL_STREAM_DRAW);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                      list->IdxBuffer.Data, GL_STREAM_DRAW);
        for (const ImDrawCmd& command : list->CmdBuffer) {
            // A command that carries a callback is passed over without running it.
            if (command.UserCallback != nullptr || command.ElemCount == 0)
                continue;
            const float clipLeft = (command.ClipRect.x - data.DisplayPos.x) * scaleX;
            const float clipTop = (command.ClipRect.y - data.DisplayPos.y) * scaleY;
            const float clipRight = (command.ClipRect.z - data.DisplayPos.x) * scaleX;
            const float clipBottom = (command.ClipRect.w - data.DisplayPos.y) * scaleY;
            // An empty or inverted rectangle shows nothing, and GL rejects a negative scissor
            // size.
            if (clipRight <= clipLeft || clipBottom <= clipTop)
                continue;
            // Scissor y counts from the framebuffer's first row. At height 600, a clip from 100 to
            // 150 starts at row 100 with TopFirst, and at 600 - 150 = 450 otherwise.
            const float scissorY = topFirst ? clipTop : static_cast<float>(height) - clipBottom;
            // A command without a texture of its own draws from the font atlas.
            const auto texture =
                static_cast<GLuint>(reinterpret_cast<uintptr_t>(command.TextureId));
            gl.BindTexture(GL_TEXTURE_2D, texture != 0 ? texture : font_);
            gl.Scissor(static_cast<GLint>(clipLeft), static_cast<GLint>(scissorY),
                       static_cast<GLsizei>(clipRight - clipLeft),
                       static_cast<GLsizei>(clipBottom - clipTop));
            // IdxOffset counts indices while GL wants bytes: offset 300 with 2-byte indices is
            // byte 600. GL adds VtxOffset to each index, which lets 16-bit indices reach past the
            // first 65,536 vertices of a list.
            gl.DrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command.ElemCount),
                                      indexType,
                                      reinterpret_cast<const void*>(command.IdxOffset *
                                                                    sizeof(ImDrawIdx)),
                                      static_cast<GLint>(command.VtxOffset));
        }
    }
    gl.Disable(GL_SCISSOR_TEST);
}

}  // namespace lgl
