// Internal to lumor_win: one modal dialog built from a template. It owns the dialog
// window and its control windows, runs the modal loop, turns input (devices or the
// script) into the messages a dialog procedure gets, and has its renderer draw it. Its
// keyboard rules are DialogKeyboard's.
#pragma once

#include "DialogControl.h"
#include "DialogKeyboard.h"
#include "DialogRenderer.h"
#include "DialogTemplate.h"

#include <lumor/WinHooks.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace lw {

struct Window;

class DialogBox {
public:
    // The modal run behind DialogBoxParamA.
    static INT_PTR Run(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM initParam);
    // The dialog behind a dialog window, nullptr for any other handle.
    static DialogBox* FromHandle(HWND dialog);
    // The state behind a control window of an open dialog, nullptr otherwise.
    static DialogControl* ControlFromHandle(HWND control);

    DialogBox(const DialogTemplate& dialogTemplate, DLGPROC proc, LPARAM initParam);
    ~DialogBox();
    DialogBox(const DialogBox&) = delete;
    DialogBox& operator=(const DialogBox&) = delete;

    HWND Handle() const { return handle_; }
    DialogControl* FindControl(int id) const;
    void End(INT_PTR result);
    void SetNote(const std::string& note);
    void Invalidate() { dirty_ = true; }

    // Input: real devices and the script come in here alike. Coordinates are client
    // pixels.
    void PointerMove(float x, float y);
    void PointerDown(float x, float y);
    void PointerUp(float x, float y);
    void KeyDown(int virtualKey, bool shift);
    void CloseButton();

    // For the keyboard rules.
    const std::vector<std::unique_ptr<DialogControl>>& Controls() const { return controls_; }
    bool IsVisible(const DialogControl& control) const;
    void Activate(DialogControl& control);  // a click or space on a button
    void MoveSlider(DialogControl& control, int value, int code);
    void SendCommand(int id);

private:
    bool Create(HINSTANCE instance, HWND owner);
    INT_PTR Loop();
    void Destroy();
    void HandleEvent(const SDL_Event& event);
    void RunScriptStep(const DialogAction& action);
    // What the renderer needs of the dialog as it stands now.
    DialogFrame CurrentFrame() const;
    void Redraw(std::vector<uint8_t>* pixels);

    DialogControl* HitTest(float x, float y) const;

    static LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DialogTemplate template_;
    DLGPROC proc_;
    LPARAM initParam_;
    DialogRenderer renderer_;
    DialogKeyboard keyboard_{*this};
    std::vector<std::unique_ptr<DialogControl>> controls_;
    HWND handle_ = nullptr;
    SDL_Window* sdl_ = nullptr;
    HWND previousFocus_ = nullptr;
    bool ended_ = false;
    INT_PTR result_ = 0;
    bool dirty_ = true;
    uint64_t lastDraw_ = 0;
    std::string note_;

    std::vector<DialogAction> script_;
    size_t scriptStep_ = 0;

    DialogControl* hot_ = nullptr;
    DialogControl* pressed_ = nullptr;
    bool pressedInside_ = false;
};

}  // namespace lw
