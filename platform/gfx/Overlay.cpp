#include "Overlay.h"

#include <imgui.h>

#include <cstdint>

namespace lg {
namespace {

// D3DCOLOR is laid out as ARGB: 0x80FF4000 gives red 255, green 64, blue 0 and alpha 128.
ImU32 ToImGui(D3DCOLOR c)
{
    return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, (c >> 24) & 0xFF);
}

// Makes the overlay's ImGui context current for one call and puts back the previous one.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    // Null when no context was current; that state is put back as well.
    ImGuiContext* previous_;
};

}  // namespace

Overlay& Overlay::Get()
{
    static Overlay overlay;
    return overlay;
}

Overlay::~Overlay()
{
    if (context_ != nullptr)
        ImGui::DestroyContext(context_);
}

bool Overlay::Start()
{
    if (context_ != nullptr || failed_)
        return context_ != nullptr;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendRendererName = "lumor_gfx";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // ImGui needs a font of its own; the overlay's text is drawn from the glyph atlas, and
    // only the boxes use ImGui's atlas, for its white texel.
    ImFontConfig config;
    config.OversampleH = config.OversampleV = 1;
    io.Fonts->AddFontDefault(&config);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    failed_ = pixels == nullptr;
    ImGui::SetCurrentContext(previous);
    if (failed_) {
        ImGui::DestroyContext(context_);
        context_ = nullptr;
    }
    return context_ != nullptr;
}

ImFontAtlas* Overlay::Atlas()
{
    if (!Start())
        return nullptr;
    ContextScope scope(context_);
    return ImGui::GetIO().Fonts;
}

void Overlay::RecordFrame(UINT width, UINT height)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // Nothing the overlay draws animates by ImGui's clock; a fixed step keeps it reproducible.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    recording_ = true;
    callback_(width, height);
    recording_ = false;
    ImGui::Render();
}

const ImDrawData* Overlay::Record(UINT width, UINT height, unsigned glyphTexture)
{
    if (!callback_ || !Start())
        return nullptr;
    ContextScope scope(context_);
    glyphTexture_ = glyphTexture;
    RecordFrame(width, height);
    if (glyphs_.Overflowed()) {
        // The atlas filled up during the frame: start it afresh with only this frame's
        // glyphs, and record the frame again so that none is missing.
        glyphs_.Clear();
        RecordFrame(width, height);
    }
    const ImDrawData* data = ImGui::GetDrawData();
    return data != nullptr && data->TotalVtxCount > 0 ? data : nullptr;
}

void Overlay::Box(float left, float top, float right, float bottom, D3DCOLOR colour)
{
    if (!recording_)
        return;
    ContextScope scope(context_);
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom),
                                                  ToImGui(colour));
}

void Overlay::Text(float x, float y, const char* text, D3DCOLOR colour, float size)
{
    if (!recording_ || text == nullptr || size <= 0.0f || glyphTexture_ == 0)
        return;
    const std::vector<GlyphAtlas::Quad> quads = glyphs_.Place(x, y, text, size);
    if (quads.empty())
        return;
    ContextScope scope(context_);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(glyphTexture_)));
    list->PrimReserve(static_cast<int>(quads.size()) * 6, static_cast<int>(quads.size()) * 4);
    const ImU32 tint = ToImGui(colour);
    // Quads on whole pixels, one texel to a pixel: the glyphs are drawn as FreeType made them.
    constexpr float kTexel = 1.0f / static_cast<float>(GlyphAtlas::kSize);
    for (const GlyphAtlas::Quad& quad : quads) {
        const ImVec2 a(static_cast<float>(quad.left), static_cast<float>(quad.top));
        const ImVec2 b(a.x + static_cast<float>(quad.width), a.y + static_cast<float>(quad.height));
        const ImVec2 uvA(static_cast<float>(quad.atlasX) * kTexel,
                         static_cast<float>(quad.atlasY) * kTexel);
        const ImVec2 uvB(static_cast<float>(quad.atlasX + quad.width) * kTexel,
                         static_cast<float>(quad.atlasY + quad.height) * kTexel);
        list->PrimRectUV(a, b, uvA, uvB, tint);
    }
    list->PopTextureID();
}

void Overlay::TextSize(const char* text, float size, float* width, float* height)
{
    float w = 0;
    float h = 0;
    glyphs_.Measure(text, size, w, h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

// --- The public functions of lumor/OverlayHooks.h ----------------------------------------

void SetOverlay(OverlayCallback callback)
{
    Overlay::Get().SetCallback(std::move(callback));
}

void OverlayBox(float left, float top, float right, float bottom, D3DCOLOR colour)
{
    Overlay::Get().Box(left, top, right, bottom, colour);
}

void OverlayText(float x, float y, const char* text, D3DCOLOR colour, float size)
{
    Overlay::Get().Text(x, y, text, colour, size);
}

void OverlayTextSize(const char* text, float size, float* width, float* height)
{
    Overlay::Get().TextSize(text, size, width, height);
}

}  // namespace lg
