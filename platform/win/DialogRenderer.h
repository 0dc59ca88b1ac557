// Internal to lumor_win: the dialog's own SDL window, GL context and Dear ImGui
// context, and the drawing of its controls from their state.
#pragma once

#include "DialogControl.h"
#include "DialogTemplate.h"
#include "ImGuiRenderer.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ImGuiContext;
struct ImFont;

namespace lw {

// What one frame shows besides the controls' own state.
struct DialogFrame {
    const std::vector<std::unique_ptr<DialogControl>>* controls = nullptr;
    HWND focus = nullptr;
    const DialogControl* hot = nullptr;      // under the pointer
    const DialogControl* pressed = nullptr;  // held by the pointer
    bool pressedInside = false;
    std::string note;  // a line under the template's area, empty for none
};

class DialogRenderer {
public:
    DialogRenderer() = default;
    ~DialogRenderer();
    DialogRenderer(const DialogRenderer&) = delete;
    DialogRenderer& operator=(const DialogRenderer&) = delete;

    // The font of the template and the base units it gives. False if ImGui could not
    // start; the renderer is then empty.
    bool LoadFont(const DialogTemplate& dialogTemplate);
    // The hidden window of the template's size, titled with its caption, and its GL
    // context. False (with the reason on stderr) when SDL or GL refuse.
    bool OpenWindow(const DialogTemplate& dialogTemplate);
    void Release();

    // Dialog units to client pixels, as Win32 maps them from the font's base units.
    int MapX(int units) const;
    int MapY(int units) const;
    float LineHeight() const;

    SDL_Window* SdlWindow() const { return window_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    // Grows or shrinks the window below the template's area (the note line).
    void SetExtraHeight(int pixels);

    // Draws a frame and presents it; with `pixels`, also reads the frame back as RGBA
    // rows, top first, of *width by *height. Leaves the GL context that was current.
    bool Draw(const DialogFrame& frame, std::vector<uint8_t>* pixels = nullptr,
              int* width = nullptr, int* height = nullptr);

private:
    void DrawControl(const DialogControl& control, const DialogFrame& frame);

    ImGuiContext* imgui_ = nullptr;
    ImFont* font_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    lgl::ImGuiRenderer renderer_;
    bool rendererReady_ = false;
    int baseUnitX_ = 6;
    int baseUnitY_ = 13;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int templateHeight_ = 0;
    uint64_t lastFrameTicks_ = 0;
};

}  // namespace lw
