/*
 * Paints a dialog with ImGui draw lists into an SDL window that has its own GL and ImGui contexts.
 * LoadFont has to come first: it measures the font and so sets the base units with which MapX and
 * MapY turn template units into pixels, and OpenWindow needs these for the window size. Draw then
 * paints a whole frame from the DialogFrame it is given, takes the texts from the control windows,
 * and can read the picture back. Release takes everything down and can be called again.
 */
#include "DialogRenderer.h"

#include "GlContext.h"
#include "GlFunctions.h"
#include "NativeWindowSystem.h"
#include "WindowSystem.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace lw {
namespace {

using lgl::gl;

// Colours of a light classic dialog.
constexpr ImU32 kFace = IM_COL32(240, 240, 240, 255);
constexpr ImU32 kText = IM_COL32(0, 0, 0, 255);
constexpr ImU32 kNoteText = IM_COL32(90, 90, 90, 255);
constexpr ImU32 kEtch = IM_COL32(213, 223, 229, 255);
constexpr ImU32 kButtonFace = IM_COL32(225, 225, 225, 255);
constexpr ImU32 kButtonBorder = IM_COL32(173, 173, 173, 255);
constexpr ImU32 kHotFace = IM_COL32(229, 241, 251, 255);
constexpr ImU32 kHotBorder = IM_COL32(0, 120, 215, 255);
constexpr ImU32 kPressedFace = IM_COL32(204, 228, 247, 255);
constexpr ImU32 kBoxFace = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kBoxBorder = IM_COL32(51, 51, 51, 255);
constexpr ImU32 kMark = IM_COL32(33, 33, 33, 255);
constexpr ImU32 kTrack = IM_COL32(231, 234, 234, 255);
constexpr ImU32 kTrackBorder = IM_COL32(214, 214, 214, 255);
constexpr ImU32 kThumb = IM_COL32(0, 122, 217, 255);
constexpr ImU32 kThumbHot = IM_COL32(23, 23, 23, 255);
constexpr ImU32 kFocus = IM_COL32(30, 30, 30, 255);

// A narrow proportional sans-serif stands in for the template's dialog font, whose
// text widths the template's layout was made for; ImGui's own font when none is
// installed.
const char* FindFontFile(bool bold)
{
    // Tried from top to bottom, so the condensed face wins where it is installed and the wider
    // ones are fallbacks.
    static const char* const kRegular[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
    };
    static const char* const kBold[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
        "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    };
    for (const char* path : bold ? kBold : kRegular) {
        if (access(path, R_OK) == 0)
            return path;
    }
    return nullptr;
}

// Rounds to the nearest integer, halves away from zero, for a positive denominator: 50 units at a
// base unit of 7 are 350 / 4 = 87.5 and become (350 + 2) / 4 = 88. Integer division truncates
// toward zero, so a negative product has the half taken off instead, and -50 gives -88.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// Makes this renderer's GL and ImGui contexts current for one scope, then puts
// back whatever was current, since the host draws with its own context in between.
class ContextScope {
public:
    // gl_ is the first member, so it is set up before the ImGui contexts are swapped and destroyed
    // after they are swapped back. Ok() has to be tested before any GL call.
    ContextScope(SDL_Window* window, SDL_GLContext gl, ImGuiContext* imgui)
        : gl_(window, gl), imgui_(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(imgui);
    }
    ~ContextScope() { ImGui::SetCurrentContext(imgui_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
    bool Ok() const { return gl_.Ok(); }

private:
    lgl::CurrentScope gl_;
    ImGuiContext* imgui_;
};

// Sets every second pixel along the edges, with b exclusive: from 3 to 9 the dots are at 3, 5 and
// 7.
void DashedRect(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 color)
{
    // One-pixel dots, like the focus rectangle of classic controls.
    for (float x = a.x; x < b.x; x += 2.0f) {
        list->AddRectFilled(ImVec2(x, a.y), ImVec2(x + 1, a.y + 1), color);
        list->AddRectFilled(ImVec2(x, b.y - 1), ImVec2(x + 1, b.y), color);
    }
    for (float y = a.y; y < b.y; y += 2.0f) {
        list->AddRectFilled(ImVec2(a.x, y), ImVec2(a.x + 1, y + 1), color);
        list->AddRectFilled(ImVec2(b.x - 1, y), ImVec2(b.x, y + 1), color);
    }
}

}  // namespace

DialogRenderer::~DialogRenderer()
{
    Release();
}

bool DialogRenderer::LoadFont(const DialogTemplate& dialogTemplate)
{
    // The calls below work on the current ImGui context, so the host's, which may be null, is kept
    // and put back at the end.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing settings and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;

    // Win32 sizes a point font at 96 dpi; its cell height (ascent and descent) is
    // about 1.2 times the em, which is what ImGui's size means.
    const float em = static_cast<float>(dialogTemplate.fontPoints) * 96.0f / 72.0f;
    // An 8 point font has an em of 10.67 pixels; times 1.2 that is 12.8, so the size becomes 13.
    const float pixels = std::round(em * 1.2f);
    // On the Win32 weight scale normal is 400 and bold is 700, so 600 (semi-bold) and up take the
    // bold file.
    const char* file = FindFontFile(dialogTemplate.fontWeight >= 600);
    if (file != nullptr) {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        font_ = io.Fonts->AddFontFromFileTTF(file, pixels, &config);
    }
    // font_ must not stay null, because Draw and DrawControl read its size without a test.
    if (font_ == nullptr)
        font_ = io.Fonts->AddFontDefault();
    unsigned char* atlas = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    // Asking for the pixels builds the atlas, which the measuring below depends on. The pixels
    // themselves are not used here.
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlasWidth, &atlasHeight);

    // The base units of Win32: the average width of the Latin letters and the cell height.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const float lettersWidth = font_->CalcTextSizeA(font_->FontSize, 1e9f, 0.0f, kLetters).x;
    // The string holds 52 letters, so dividing by 26 gives twice the average, which is then halved
    // with rounding: 364 pixels give 14, and (14 + 1) / 2 is 7. The lower bound of 1 keeps the
    // mapping from collapsing to zero.
    baseUnitX_ = std::max(1, (static_cast<int>(std::lround(lettersWidth)) / 26 + 1) / 2);
    baseUnitY_ = std::max(1, static_cast<int>(std::lround(font_->FontSize)));
    ImGui::SetCurrentContext(previous);
    return true;
}

bool DialogRenderer::OpenWindow(const DialogTemplate& dialogTemplate)
{
    // At least one pixel each way, since Draw divides by the client size.
    clientWidth_ = std::max(1, MapX(dialogTemplate.width));
    // Kept apart from clientHeight_, which grows with a note, as the height that SetExtraHeight
    // counts from.
    templateHeight_ = std::max(1, MapY(dialogTemplate.height));
    clientHeight_ = templateHeight_;
    const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
    window_ = SDL_CreateWindow(dialogTemplate.caption.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, clientWidth_, clientHeight_, flags);
    if (window_ == nullptr) {
        std::fprintf(stderr, "lumor: cannot open the dialog window: %s\n", SDL_GetError());
        return false;
    }
    NativeWindowSystem::SetTitle(window_, dialogTemplate.caption);
    // SDL makes a new GL context current, so the host's window and context are noted first and
    // restored once the renderer is set up.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousGl = SDL_GL_GetCurrentContext();
    gl_ = lgl::CreateContext(window_, false);
    if (gl_ == nullptr) {
        std::fprintf(stderr, "lumor: cannot make the dialog's GL context: %s\n", SDL_GetError());
        return false;
    }
    // The host paces the frames (the idle hook draws its own); never wait for vblank here.
    SDL_GL_SetSwapInterval(0);
    ImGuiContext* previousImgui = ImGui::GetCurrentContext();
    // GetIO() below reads the font atlas of the current ImGui context, which therefore has to be
    // the dialog's own.
    ImGui::SetCurrentContext(imgui_);
    rendererReady_ =
        renderer_.Create(*ImGui::GetIO().Fonts, GL_TEXTURE0, lgl::ImGuiRenderer::Rows::BottomFirst);
    ImGui::SetCurrentContext(previousImgui);
    SDL_GL_MakeCurrent(previousWindow, previousGl);
    // Tested after the contexts are back, so this failure leaves the host with the ones it had.
    if (!rendererReady_) {
        std::fprintf(stderr, "lumor: the dialog's renderer cannot start\n");
        return false;
    }
    return true;
}

// The order matters: the renderer's GL objects need the GL context, and the context needs its
// window. Each pointer is set to null once its object is gone, so a second call does not free it
// again.
void DialogRenderer::Release()
{
    if (gl_ != nullptr) {
        lgl::CurrentScope scope(window_, gl_);
        // Without a current context no GL object can be deleted, so Forget is called in place of
        // Release.
        if (scope.Ok())
            renderer_.Release();
        else
            renderer_.Forget();
    }
    rendererReady_ = false;
    if (imgui_ != nullptr) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::DestroyContext(imgui_);
        // If imgui_ itself was current, previous now points at a destroyed context and must not be
        // set again.
        if (previous != imgui_)
            ImGui::SetCurrentContext(previous);
        imgui_ = nullptr;
        font_ = nullptr;
    }
    lgl::DeleteContext(gl_);
    gl_ = nullptr;
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

int DialogRenderer::MapX(int units) const
{
    // A horizontal unit is a quarter of the base unit: with a base unit of 7, 7 units are 49 / 4,
    // rounded to 12.
    return MulDiv(units, baseUnitX_, 4);
}

int DialogRenderer::MapY(int units) const
{
    // A vertical unit is an eighth of the base unit: with a base unit of 13, 14 units are 182 / 8,
    // rounded to 23.
    return MulDiv(units, baseUnitY_, 8);
}

float DialogRenderer::LineHeight() const
{
    return font_ != nullptr ? font_->FontSize : static_cast<float>(baseUnitY_);
}

void DialogRenderer::SetExtraHeight(int pixels)
{
    // Counted from the template height and not from the present one, so repeated calls do not add
    // up and 0 restores the original size.
    clientHeight_ = templateHeight_ + std::max(0, pixels);
    if (window_ != nullptr)
        SDL_SetWindowSize(window_, clientWidth_, clientHeight_);
}

bool DialogRenderer::Draw(const DialogFrame& frame, std::vector<uint8_t>* pixels, int* width,
                          int* height)
{
    if (!rendererReady_ || window_ == nullptr)
        return false;
    ContextScope scope(window_, gl_, imgui_);
    if (!scope.Ok())
        return false;

    // On a scaled display the drawable has more pixels than the client area. Layout stays in
    // client pixels and the framebuffer scale makes up the difference: a 600 by 400 drawable for a
    // 300 by 200 client gives 2.
    int drawableWidth = clientWidth_;
    int drawableHeight = clientHeight_;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(clientWidth_), static_cast<float>(clientHeight_));
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(drawableWidth) / static_cast<float>(clientWidth_),
               static_cast<float>(drawableHeight) / static_cast<float>(clientHeight_));
    const uint64_t now = SDL_GetTicks64();
    // ImGui needs a positive time step, so the first frame, or a second one within the same
    // millisecond, counts as 1/60 of a second.
    io.DeltaTime = lastFrameTicks_ != 0 && now > lastFrameTicks_
                       ? static_cast<float>(now - lastFrameTicks_) / 1000.0f
                       : 1.0f / 60.0f;
    lastFrameTicks_ = now;

    ImGui::NewFrame();
    // The controls are drawn straight into this list, without ImGui windows or widgets. Hover,
    // press and focus come from the frame, not from ImGui's own input.
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    // Group boxes first so that the controls inside them draw over their frames.
    if (frame.controls != nullptr) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& control : *frame.controls) {
                const bool group = control->kind == ControlKind::GroupBox;
                // Pass 0 takes the group boxes and pass 1 the rest, both in template order.
                if (group == (pass == 0))
                    DrawControl(*control, frame);
            }
        }
    }
    if (!frame.note.empty()) {
        const float top = static_cast<float>(templateHeight_);
        list->AddLine(ImVec2(0, top), ImVec2(static_cast<float>(clientWidth_), top), kEtch);
        // Centred in the strip below the template area: a 23 pixel strip and a 13 pixel font leave
        // 5 pixels above the text. The side margins are 7 dialog units, and a longer note wraps
        // between them.
        list->AddText(font_, font_->FontSize,
                      ImVec2(static_cast<float>(MapX(7)),
                             top + (static_cast<float>(clientHeight_ - templateHeight_) -
                                    font_->FontSize) *
                                       0.5f),
                      kNoteText, frame.note.c_str(), nullptr,
                      static_cast<float>(clientWidth_ - 2 * MapX(7)));
    }
    ImGui::Render();

    gl.Viewport(0, 0, drawableWidth, drawableHeight);
    // The same grey as kFace, so the patch behind a group box label does not stand out.
    gl.ClearColor(240.0f / 255.0f, 240.0f / 255.0f, 240.0f / 255.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    renderer_.Draw(*ImGui::GetDrawData(), drawableWidth, drawableHeight);

    // Read before the swap, after which the contents of the back buffer are undefined.
    if (pixels != nullptr) {
        const size_t rowBytes = static_cast<size_t>(drawableWidth) * 4;
        std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(drawableHeight));
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, drawableWidth, drawableHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                      bottomUp.data());
        pixels->resize(bottomUp.size());
        // GL returns the bottom row first, while DialogPng wants the top row first: of 100 rows,
        // row 0 is copied from row 99.
        for (int y = 0; y < drawableHeight; ++y) {
            std::memcpy(pixels->data() + rowBytes * static_cast<size_t>(y),
                        bottomUp.data() + rowBytes * static_cast<size_t>(drawableHeight - 1 - y),
                        rowBytes);
        }
        if (width != nullptr)
            *width = drawableWidth;
        if (height != nullptr)
            *height = drawableHeight;
    }
    SDL_GL_SwapWindow(window_);
    return true;
}

void DialogRenderer::DrawControl(const DialogControl& control, const DialogFrame& frame)
{
    // Skips a control whose window is destroyed or hidden, in line with HitTest, which does not
    // find it either.
    const Window* window = WindowSystem::Get().Find(control.handle);
    if (window == nullptr || !window->visible)
        return;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float fontSize = font_->FontSize;
    const ImVec2 a(static_cast<float>(control.x), static_cast<float>(control.y));
    const ImVec2 b(static_cast<float>(control.x + control.width),
                   static_cast<float>(control.y + control.height));
    const char* text = window->text.c_str();
    const bool focused = frame.focus == control.handle;
    const bool hot = frame.hot == &control;
    // A held button looks pushed just while the pointer is over it, which is also when letting go
    // would click it.
    const bool pushed = frame.pressed == &control && frame.pressedInside;

    switch (control.kind) {
    case ControlKind::Static: {
        // Text wraps only where the control has room for more than one line; a
        // one-line label runs on rather than breaking into the control below.
        const bool multiLine = b.y - a.y >= fontSize * 1.5f;
        list->AddText(font_, fontSize, a, kText, text, nullptr, multiLine ? b.x - a.x : 0.0f);
        break;
    }
    case ControlKind::GroupBox: {
        // Half a line down, so that the top edge runs through the middle of the label. The patch
        // of face colour then interrupts the line behind the text.
        const float frameTop = a.y + fontSize * 0.5f;
        list->AddRect(ImVec2(a.x, frameTop), b, kEtch);
        if (*text != '\0') {
            const ImVec2 size = font_->CalcTextSizeA(fontSize, 1e9f, 0.0f, text);
            const ImVec2 textPos(a.x + static_cast<float>(MapX(4)), a.y);
            list->AddRectFilled(ImVec2(textPos.x - 2, a.y),
                                ImVec2(textPos.x + size.x + 2, a.y + size.y), kFace);
            list->AddText(font_, fontSize, textPos, kText, text);
        }
        break;
    }
    case ControlKind::PushButton: {
        list->AddRectFilled(a, b, pushed ? kPressedFace : hot ? kHotFace : kButtonFace);
        list->AddRect(a, b, hot || focused ? kHotBorder : kButtonBorder, 0.0f, 0,
                      focused ? 2.0f : 1.0f);
        const ImVec2 size = font_->CalcTextSizeA(fontSize, 1e9f, 0.0f, text);
        // Floored to whole pixels, since glyphs at fractional positions come out blurred.
        list->AddText(font_, fontSize,
                      ImVec2(std::floor((a.x + b.x - size.x) * 0.5f),
                             std::floor((a.y + b.y - size.y) * 0.5f)),
                      kText, text);
        if (focused)
            DashedRect(list, ImVec2(a.x + 3, a.y + 3), ImVec2(b.x - 3, b.y - 3), kFocus);
        break;
    }
    case ControlKind::AutoCheckBox:
    case ControlKind::AutoRadioButton: {
        const bool radio = control.kind == ControlKind::AutoRadioButton;
        // As big as the text, but held to the control's height, which counts as at least 8: a 13
        // pixel font gives 10 in a control 10 pixels high and 8 in one of 5.
        const float box = std::min(std::round(fontSize), std::max(8.0f, b.y - a.y));
        const float top = std::floor((a.y + b.y - box) * 0.5f);
        const ImVec2 boxA(a.x, top);
        const ImVec2 boxB(a.x + box, top + box);
        const ImU32 face = pushed ? kPressedFace : hot ? kHotFace : kBoxFace;
        const ImU32 border = hot ? kHotBorder : kBoxBorder;
        if (radio) {
            const ImVec2 centre((boxA.x + boxB.x) * 0.5f, (boxA.y + boxB.y) * 0.5f);
            list->AddCircleFilled(centre, box * 0.5f, face, 24);
            list->AddCircle(centre, box * 0.5f - 0.5f, border, 24);
            if (control.check == BST_CHECKED)
                list->AddCircleFilled(centre, box * 0.25f, kMark, 16);
        } else {
            list->AddRectFilled(boxA, boxB, face);
            list->AddRect(boxA, boxB, border);
            if (control.check == BST_CHECKED) {
                // Corners of the tick as fractions of the box: in a box of 10 it runs from (2.2,
                // 5.2) down to (4.2, 7.2) and up to (8, 2.8).
                const ImVec2 tick[3] = {ImVec2(boxA.x + box * 0.22f, boxA.y + box * 0.52f),
                                        ImVec2(boxA.x + box * 0.42f, boxA.y + box * 0.72f),
                                        ImVec2(boxA.x + box * 0.80f, boxA.y + box * 0.28f)};
                list->AddPolyline(tick, 3, kMark, 0, std::max(1.5f, box * 0.12f));
            }
        }
        const float textX = boxB.x + std::round(fontSize * 0.35f);
        const ImVec2 size = font_->CalcTextSizeA(fontSize, 1e9f, 0.0f, text);
        const ImVec2 textPos(textX, std::floor((a.y + b.y - size.y) * 0.5f));
        list->AddText(font_, fontSize, textPos, kText, text);
        if (focused) {
            DashedRect(list, ImVec2(textPos.x - 1, textPos.y),
                       ImVec2(textPos.x + size.x + 1, textPos.y + size.y), kFocus);
        }
        break;
    }
    case ControlKind::Trackbar: {
        const float midY = std::floor((a.y + b.y) * 0.5f);
        const float left = control.TrackLeft();
        const float right = control.TrackRight();
        list->AddRectFilled(ImVec2(left - 1, midY - 2), ImVec2(right + 1, midY + 2), kTrack);
        list->AddRect(ImVec2(left - 1, midY - 2), ImVec2(right + 1, midY + 2), kTrackBorder);
        // One tick per value, so a wide range would turn into a solid bar; 0 to 100, with 101
        // ticks, is the widest that gets them. An empty range has none.
        if ((control.style & TBS_NOTICKS) == 0 && control.rangeMax > control.rangeMin &&
            control.rangeMax - control.rangeMin <= 100) {
            for (int v = control.rangeMin; v <= control.rangeMax; ++v) {
                const float tx = std::round(control.XForValue(v));
                list->AddLine(ImVec2(tx, b.y - 3), ImVec2(tx, b.y), kButtonBorder);
            }
        }
        // The track's ends bound the centre of the thumb, so half its width lies on either side of
        // thumbX.
        const float thumbHalf = control.ThumbWidth() * 0.5f;
        const float thumbX = std::round(control.XForValue(control.pos));
        // Looks at pressed without pressedInside, because a held thumb goes on following the
        // pointer outside the control.
        list->AddRectFilled(ImVec2(thumbX - thumbHalf, a.y), ImVec2(thumbX + thumbHalf, b.y),
                            frame.pressed == &control || hot ? kThumbHot : kThumb, 2.0f);
        if (focused)
            DashedRect(list, a, b, kFocus);
        break;
    }
    }
}

}  // namespace lw
