/*
 * Owns the ImGui context in which the host's overlay is recorded, and implements the public
 * overlay functions on top of it. Start makes the context and its fonts at first need. Record
 * opens an ImGui frame, runs the callback and closes the frame; recording_ marks that window, and
 * Box and Text do nothing outside it. TextSize works at other times too. Drawing and measuring
 * switch to the overlay's context and then put the previous one back.
 */
#include "Overlay.h"

#include <imgui.h>

#include <unistd.h>

namespace lg {
namespace {

// A plain sans-serif that most systems carry; ImGui's own bitmap font when none is there.
const char* FindFontFile()
{
    static const char* const kFiles[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    };
    // The first readable file wins; with a null result Start uses ImGui's own font.
    for (const char* path : kFiles)
        if (access(path, R_OK) == 0)
            return path;
    return nullptr;
}

// Western and central European Latin, Greek and Russian for track names; dashes, quotes,
// arrows, shapes and notes for the keys help and the marks. Kept small: the atlas is
// rasterised at start-up, three sizes of it.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x017F, 0x0370, 0x03FF, 0x0400, 0x045F, 0x2010, 0x203A,
    0x2190, 0x2199, 0x25A0, 0x25FF, 0x2669, 0x266C, 0,
};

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
    // A failed start is remembered, so the fonts are not rasterised again at each frame.
    if (context_ != nullptr || failed_)
        return context_ != nullptr;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendRendererName = "lumor_gfx";
    // Tells ImGui that the renderer honours vertex offsets, so one draw list may pass 65,536
    // vertices with 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    const char* file = FindFontFile();
    for (size_t i = 0; i < kFontSizes.size(); ++i) {
        ImFontConfig config;
        // Small text gains from horizontal oversampling; large text has the pixels already.
        config.OversampleH = kFontSizes[i] < 24.0f ? 2 : 1;
        config.OversampleV = 1;
        if (file != nullptr)
            fonts_[i] = io.Fonts->AddFontFromFileTTF(file, kFontSizes[i], &config, kGlyphRanges);
        // Reached without a font file, and also when the file did not load.
        if (fonts_[i] == nullptr) {
            config.SizePixels = kFontSizes[i];
            fonts_[i] = io.Fonts->AddFontDefault(&config);
        }
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // This builds the atlas, so all fonts have to be added before it.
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

const ImDrawData* Overlay::Record(UINT width, UINT height)
{
    if (!callback_ || !Start())
        return nullptr;
    ContextScope scope(context_);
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
    const ImDrawData* data = ImGui::GetDrawData();
    // The data belongs to the context and holds until the next NewFrame.
    return data != nullptr && data->TotalVtxCount > 0 ? data : nullptr;
}

ImFont* Overlay::FontFor(float size) const
{
    // The sizes ascend, so this finds the smallest font that need not be enlarged: size 20 takes
    // the 28 font, while 60 falls through to the 48 font and is scaled up.
    for (ImFont* font : fonts_)
        if (font->FontSize >= size)
            return font;
    return fonts_.back();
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
    if (!recording_ || text == nullptr || size <= 0.0f)
        return;
    ContextScope scope(context_);
    ImGui::GetForegroundDrawList()->AddText(FontFor(size), size, ImVec2(x, y), ToImGui(colour),
                                            text);
}

void Overlay::TextSize(const char* text, float size, float* width, float* height)
{
    ImVec2 extent(0.0f, 0.0f);
    if (text != nullptr && size > 0.0f && Start()) {
        ContextScope scope(context_);
        // The huge width limit and the wrap width of 0 leave the text unwrapped, so only its own
        // line breaks count.
        extent = FontFor(size)->CalcTextSizeA(size, 1e9f, 0.0f, text);
    }
    // Null text, or a size that is not positive, measures 0 by 0; either output may be null.
    if (width != nullptr)
        *width = extent.x;
    if (height != nullptr)
        *height = extent.y;
}

// --- The public functions of lumor/Overlay.h ---------------------------------------------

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
