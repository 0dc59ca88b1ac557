// The process's overlay: the host's callback and the Dear ImGui context its drawing
// functions record into. Devices render what a frame recorded with their OverlayRenderer.
#pragma once

#include <lumor/Overlay.h>

#include <array>

struct ImDrawData;
struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;

namespace lg {

class Overlay {
public:
    static Overlay& Get();
    ~Overlay();

    bool Active() const { return static_cast<bool>(callback_); }
    void SetCallback(OverlayCallback callback) { callback_ = std::move(callback); }

    // Runs the callback in a frame of the back buffer's size. The draw data, or nullptr
    // when the callback drew nothing (or the overlay cannot start).
    const ImDrawData* Record(UINT width, UINT height);
    // The fonts' atlas the recorded text refers to; nullptr when the overlay cannot start.
    ImFontAtlas* Atlas();

    void Box(float left, float top, float right, float bottom, D3DCOLOR colour);
    void Text(float x, float y, const char* text, D3DCOLOR colour, float size);
    void TextSize(const char* text, float size, float* width, float* height);

private:
    Overlay() = default;
    bool Start();
    ImFont* FontFor(float size) const;

    OverlayCallback callback_;
    ImGuiContext* context_ = nullptr;
    bool failed_ = false;
    bool recording_ = false;
    // One font per size band, so text is drawn near the size it was rasterised at.
    static constexpr std::array<float, 3> kFontSizes = {16.0f, 28.0f, 48.0f};
    std::array<ImFont*, kFontSizes.size()> fonts_{};
};

}  // namespace lg
