// The process's overlay: the host's callback, the Dear ImGui context its drawing
// functions record into and the glyph atlas its text is drawn from. Devices render what a
// frame recorded with their OverlayRenderer.
#pragma once

#include "GlyphAtlas.h"

#include <lumor/OverlayHooks.h>

struct ImDrawData;
struct ImFontAtlas;
struct ImGuiContext;

namespace lg {

class Overlay {
public:
    static Overlay& Get();
    ~Overlay();

    bool Active() const { return static_cast<bool>(callback_); }
    void SetCallback(OverlayCallback callback) { callback_ = std::move(callback); }
    const OverlayCallback& Callback() const { return callback_; }

    // Runs the callback in a frame of the back buffer's size, its text referring to the
    // glyph atlas as the GL texture `glyphTexture`. The draw data, or nullptr when the
    // callback drew nothing (or the overlay cannot start).
    const ImDrawData* Record(UINT width, UINT height, unsigned glyphTexture);
    // ImGui's own atlas, which the boxes take their white texel from; nullptr when the
    // overlay cannot start.
    ImFontAtlas* Atlas();
    const GlyphAtlas& Glyphs() const { return glyphs_; }

    void Box(float left, float top, float right, float bottom, D3DCOLOR colour);
    void Text(float x, float y, const char* text, D3DCOLOR colour, float size);
    void TextSize(const char* text, float size, float* width, float* height);

private:
    Overlay() = default;
    bool Start();
    void RecordFrame(UINT width, UINT height);

    OverlayCallback callback_;
    ImGuiContext* context_ = nullptr;
    bool failed_ = false;
    bool recording_ = false;
    unsigned glyphTexture_ = 0;
    GlyphAtlas glyphs_;
};

}  // namespace lg
