/*
 * Draws the overlay's recorded ImGui frame into a framebuffer through a renderer and a glyph
 * texture made on first use. Draw calls Create while there is no renderer, has the overlay record
 * against the glyph texture, uploads the atlas if its version moved, then renders. Release and
 * Forget both return the object to its unmade state, but neither clears a recorded failure.
 */
#include "OverlayRenderer.h"

#include "ImGuiRenderer.h"
#include "Overlay.h"

#include <new>

namespace lg {

OverlayRenderer::OverlayRenderer() = default;
OverlayRenderer::~OverlayRenderer() = default;

bool OverlayRenderer::Create(GLenum textureUnit)
{
    ImFontAtlas* atlas = Overlay::Get().Atlas();
    if (atlas != nullptr)
        renderer_.reset(new (std::nothrow) lgl::ImGuiRenderer);
    // A null atlas leaves renderer_ null, as Draw calls this only without a renderer, so the first
    // test keeps *atlas from being dereferenced.
    if (renderer_ == nullptr ||
        !renderer_->Create(*atlas, textureUnit, lgl::ImGuiRenderer::Rows::TopFirst)) {
        renderer_.reset();
        return false;
    }
    gl.GenTextures(1, &glyphs_);
    gl.ActiveTexture(textureUnit);
    gl.BindTexture(GL_TEXTURE_2D, glyphs_);
    // One texel to a pixel, so nearest is exact; the coverage is the alpha of white.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, GlyphAtlas::kSize, GlyphAtlas::kSize, 0, GL_RED,
                  GL_UNSIGNED_BYTE, nullptr);
    // The texture has storage but no contents yet; any atlas version other than 0 makes Draw fill
    // it.
    glyphsVersion_ = 0;
    return glyphs_ != 0;
}

bool OverlayRenderer::Draw(GLuint framebuffer, UINT width, UINT height, GLenum textureUnit)
{
    Overlay& overlay = Overlay::Get();
    if (!overlay.Active() || failed_)
        return false;
    // Making the renderer binds its vertex array and buffers: the device's state needs
    // putting back then, even in a frame that draws nothing.
    const bool created = renderer_ == nullptr;
    if (created && !Create(textureUnit)) {
        Release();
        failed_ = true;
        // True even on failure, since Create may already have changed GL bindings.
        return true;
    }
    const ImDrawData* data = overlay.Record(width, height, glyphs_);
    if (data == nullptr)
        return created;
    const GlyphAtlas& atlas = overlay.Glyphs();
    // Compared after Record, so a change the callback makes to the atlas is uploaded before this
    // frame is drawn.
    if (atlas.Version() != glyphsVersion_) {
        gl.ActiveTexture(textureUnit);
        gl.BindTexture(GL_TEXTURE_2D, glyphs_);
        // Rows are kSize single bytes with no padding, whatever kSize is.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GlyphAtlas::kSize, GlyphAtlas::kSize, GL_RED,
                         GL_UNSIGNED_BYTE, atlas.Pixels());
        glyphsVersion_ = atlas.Version();
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    renderer_->Draw(*data, static_cast<int>(width), static_cast<int>(height));
    return true;
}

void OverlayRenderer::Release()
{
    if (glyphs_ != 0)
        gl.DeleteTextures(1, &glyphs_);
    glyphs_ = 0;
    renderer_.reset();
}

void OverlayRenderer::Forget()
{
    if (renderer_ != nullptr)
        renderer_->Forget();
    // The name died with its context, so it is zeroed without a GL call and a later Release
    // deletes nothing.
    glyphs_ = 0;
    renderer_.reset();
}

}  // namespace lg
