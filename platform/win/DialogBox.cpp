/*
 * Runs modal dialogs built from a resource template behind the Win32 dialog functions. Run parses
 * the template, Create opens the window and its controls, and Loop sends WM_INITDIALOG, then pumps
 * messages until End is called or the window is gone. Mouse, key and scripted input meet in the
 * same Pointer and KeyDown methods, which change a DialogControl and tell the dialog procedure
 * through SendMessageA. The two window procedures find their state by handle through openDialogs,
 * so a box has to be listed there while its windows get messages. Changes just set dirty_, and the
 * loop does the painting.
 */
#include "DialogBox.h"

#include "DialogPng.h"
#include "EventTranslator.h"
#include "NativeWindowSystem.h"
#include "WindowSystem.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace lw {
namespace {

constexpr const char* kDialogClass = "#32770";
constexpr WORD kButtonClicked = 0;  // BN_CLICKED
// Button styles that Win32 gives each kind.
constexpr DWORD kPushButtonStyle = 0x0;
constexpr DWORD kAutoCheckBoxStyle = 0x3;
constexpr DWORD kGroupBoxStyle = 0x7;
constexpr DWORD kAutoRadioStyle = 0x9;
// Repaint at least this often even when nothing changed (exposure the window
// manager does not report, a label rewritten by the host).
constexpr uint64_t kRefreshMs = 250;

// Waits for the next dialog that reaches Create, which takes it over whole. A dialog opened from
// inside that one starts without a script unless a new one is set.
std::vector<DialogAction> pendingScript;
// Called once per pass of Loop in place of the 10 ms sleep, so a hook has to do its own pacing.
std::function<void()> idleHook;
// Oldest first: Create appends and Destroy removes, so a nested dialog stands behind its opener.
// The pointers do not own the boxes.
std::vector<DialogBox*> openDialogs;

DWORD KindStyle(ControlKind kind)
{
    switch (kind) {
    case ControlKind::PushButton: return kPushButtonStyle;
    case ControlKind::AutoCheckBox: return kAutoCheckBoxStyle;
    case ControlKind::GroupBox: return kGroupBoxStyle;
    case ControlKind::AutoRadioButton: return kAutoRadioStyle;
    default: return 0;
    }
}

// The window a dialog stays above: its owner's, or, for an owner with no window on the
// screen (a host's message-only window), the one the user was in, else the newest.
SDL_Window* TransientParent(const Window* owner, const Window* dialog)
{
    WindowSystem& system = WindowSystem::Get();
    // An owner that is hidden or has no SDL window cannot hold a dialog above it, so the search
    // goes on.
    if (owner != nullptr && owner->sdl != nullptr && owner->visible)
        return owner->sdl;
    if (SDL_Window* focus = SDL_GetKeyboardFocus()) {
        const Window* window = system.FindBySdl(focus);
        if (window != nullptr && window != dialog && window->visible)
            return focus;
    }
    // The loop has no break, so the last match wins. With no match the result is null, meaning no
    // parent.
    SDL_Window* newest = nullptr;
    for (const Window* window : system.TopLevelWindows()) {
        if (window != dialog && window->visible && window->ownsSdl)
            newest = window->sdl;
    }
    return newest;
}

std::string TemplateName(LPCSTR name)
{
    if (name == nullptr)
        return "(null)";
    // An integer resource id travels in the pointer itself and must not be read as a string: id
    // 101 is printed as "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<UINT_PTR>(name));
    return name;
}

// The screen a new dialog opens on: its parent's, else the one that holds the pointer.
int DialogScreen(SDL_Window* parent)
{
    if (parent != nullptr) {
        if (const int screen = SDL_GetWindowDisplayIndex(parent); screen >= 0)
            return screen;
    }
    SDL_Point pointer{0, 0};
    SDL_GetGlobalMouseState(&pointer.x, &pointer.y);
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&pointer, &bounds))
            return i;
    }
    // Reached when no display's bounds hold the pointer; the first display is used then.
    return 0;
}

}  // namespace

DialogBox::DialogBox(const DialogTemplate& dialogTemplate, DLGPROC proc, LPARAM initParam)
    : template_(dialogTemplate), proc_(proc), initParam_(initParam)
{}

DialogBox::~DialogBox()
{
    // Needed for a box whose Create failed and so did not get to the cleanup at the end of Loop.
    Destroy();
}

// Blocks until the dialog is over and returns the value given to EndDialog. The result is -1 when
// the template cannot be found or parsed, video is missing, a window cannot be made, or the
// procedure destroys the window without ending the dialog.
INT_PTR DialogBox::Run(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM initParam)
{
    HRSRC resource = FindResourceA(instance, templateName, RT_DIALOG);
    const void* data =
        resource != nullptr ? LockResource(LoadResource(instance, resource)) : nullptr;
    if (data == nullptr)
        return -1;
    DialogTemplate dialogTemplate;
    std::string error;
    if (!dialogTemplate.Parse(static_cast<const char*>(data), SizeofResource(instance, resource),
                              &error)) {
        std::fprintf(stderr, "lumor: dialog template %s: %s\n", TemplateName(templateName).c_str(),
                     error.c_str());
        return -1;
    }
    if (!WindowSystem::EnsureSdl()) {
        std::fprintf(stderr, "lumor: no video for the dialog: %s\n", SDL_GetError());
        return -1;
    }
    auto box = std::make_unique<DialogBox>(dialogTemplate, proc, initParam);
    if (!box->Create(instance, owner))
        return -1;
    return box->Loop();
}

DialogBox* DialogBox::FromHandle(HWND dialog)
{
    if (dialog == nullptr)
        return nullptr;
    for (DialogBox* box : openDialogs) {
        // The box can outlive its window when the procedure destroys it, so a matching handle must
        // also still be known to the window system.
        if (box->handle_ == dialog)
            return WindowSystem::Get().Find(dialog) != nullptr ? box : nullptr;
    }
    return nullptr;
}

DialogControl* DialogBox::ControlFromHandle(HWND control)
{
    if (control == nullptr)
        return nullptr;
    for (DialogBox* box : openDialogs) {
        for (const auto& c : box->controls_) {
            if (c->handle == control)
                return WindowSystem::Get().Find(control) != nullptr ? c.get() : nullptr;
        }
    }
    return nullptr;
}

DialogControl* DialogBox::FindControl(int id) const
{
    // With duplicate ids, the first control in template order whose window still exists is taken.
    for (const auto& c : controls_) {
        if (c->id == id && WindowSystem::Get().Find(c->handle) != nullptr)
            return c.get();
    }
    return nullptr;
}

// On false, whatever was already made stays in the members, and the destructor that runs when Run
// returns takes it down.
bool DialogBox::Create(HINSTANCE instance, HWND owner)
{
    // Taken first, so the script is used up even if a later step fails, and a later dialog does
    // not replay it. The clear() is there because a moved-from vector has unspecified contents.
    script_ = std::move(pendingScript);
    pendingScript.clear();
    // The font comes first because OpenWindow sizes the window with base units that LoadFont
    // measures.
    if (!renderer_.LoadFont(template_) || !renderer_.OpenWindow(template_))
        return false;
    sdl_ = renderer_.SdlWindow();

    WindowSystem& system = WindowSystem::Get();
    const int screen = DialogScreen(TransientParent(system.Find(owner), nullptr));
    SDL_SetWindowPosition(sdl_, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen)),
                          static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen)));
    WindowDesc desc;
    desc.className = kDialogClass;
    desc.proc = DialogWindowProc;
    desc.instance = instance;
    desc.owner = system.Find(owner);
    // Created hidden: Loop shows the window after WM_INITDIALOG, once the procedure has had its
    // chance to fill in the controls.
    desc.style = template_.style & ~WS_VISIBLE;
    desc.text = template_.caption;
    const FrameInsets insets = InsetsForStyle(desc.style, false);
    int sx = 0;
    int sy = 0;
    SDL_GetWindowPosition(sdl_, &sx, &sy);
    // SDL positions the client area, while a Win32 window rectangle includes the frame. The insets
    // are therefore taken off the position and added to the size: a client 300 wide with insets of
    // 3 on both sides gives 306.
    desc.x = sx - insets.left;
    desc.y = sy - insets.top;
    desc.width = renderer_.ClientWidth() + insets.left + insets.right;
    desc.height = renderer_.ClientHeight() + insets.top + insets.bottom;
    desc.adoptSdl = sdl_;
    Window* window = system.CreateWindowObject(desc);
    if (window == nullptr)
        return false;
    window->moduleData = this;
    handle_ = window->handle;
    NativeWindowSystem::MarkAsDialog(sdl_, TransientParent(window->owner, window));
    // From here on FromHandle finds this box. A message that arrives earlier goes to
    // DefWindowProcA instead of the dialog procedure.
    openDialogs.push_back(this);
    // The callback holds a bare this, so Destroy has to release the claim before the box goes
    // away.
    system.ClaimSdlEvents(sdl_, [this](const SDL_Event& event) { HandleEvent(event); });

    size_t groupStart = 0;
    for (size_t i = 0; i < template_.controls.size(); ++i) {
        const DialogControlTemplate& source = template_.controls[i];
        auto control = std::make_unique<DialogControl>();
        control->kind = source.kind;
        control->id = source.id;
        control->style = source.style;
        control->index = i;
        // A group runs from a control with WS_GROUP up to the next one that has it: with the flag
        // on 0, 3 and 6, controls 3, 4 and 5 get groupStart 3. The first control opens a group
        // even without the flag.
        if (i == 0 || (source.style & WS_GROUP) != 0)
            groupStart = i;
        control->groupStart = groupStart;
        control->x = renderer_.MapX(source.x);
        control->y = renderer_.MapY(source.y);
        // Both edges are mapped and then subtracted, so controls that touch in the template also
        // touch on the screen. With a base unit of 7, x 3 and width 3 give edges 5 and 11 and a
        // width of 6, while MapX(3) alone is 5.
        control->width = renderer_.MapX(source.x + source.width) - control->x;
        control->height = renderer_.MapY(source.y + source.height) - control->y;

        WindowDesc child;
        child.className = DialogTemplate::ClassName(source.kind);
        child.proc = ControlWindowProc;
        child.instance = instance;
        child.parent = window;
        child.style = WS_CHILD | WS_VISIBLE | source.style | KindStyle(source.kind);
        child.x = control->x;
        child.y = control->y;
        child.width = control->width;
        child.height = control->height;
        child.text = source.text;
        child.id = source.id;
        Window* childWindow = system.CreateWindowObject(child);
        if (childWindow == nullptr)
            return false;
        childWindow->visible = true;
        // The control is allocated on its own, so this pointer stays good when controls_ grows and
        // moves its elements.
        childWindow->moduleData = control.get();
        control->handle = childWindow->handle;
        controls_.push_back(std::move(control));
        // A failed child creation could in principle have destroyed the parent.
        if (system.Find(handle_) == nullptr)
            return false;
    }
    return true;
}

// One pass empties the message queue, runs at most one script step, redraws if that is due, then
// calls the hook or sleeps. ended_ is tested again after calls that reach the dialog procedure,
// since it may call EndDialog in any of them.
INT_PTR DialogBox::Loop()
{
    WindowSystem& system = WindowSystem::Get();
    previousFocus_ = GetFocus();
    const std::vector<DialogControl*> stops = keyboard_.TabStops();
    const HWND firstStop = stops.empty() ? nullptr : stops.front()->handle;
    // wParam names the control that would get the focus. A nonzero answer accepts that default;
    // zero leaves the focus where the procedure put it.
    const INT_PTR focusDefault =
        SendMessageA(handle_, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop), initParam_);
    if (!ended_ && system.Find(handle_) != nullptr) {
        if (focusDefault != 0 && firstStop != nullptr)
            keyboard_.Focus(ControlFromHandle(firstStop));
        ShowWindow(handle_, SW_SHOW);
        if (sdl_ != nullptr) {
            SDL_ShowWindow(sdl_);
            SDL_RaiseWindow(sdl_);
        }
    }

    bool quit = false;
    int quitCode = 0;
    while (!ended_) {
        MSG msg;
        while (!ended_ && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PeekMessageA has removed the message, but it is meant for the loops outside this
                // one too. The code is kept and posted again after Destroy.
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (system.Find(handle_) == nullptr) {
            // The procedure destroyed its own window without EndDialog.
            if (!ended_)
                result_ = -1;
            break;
        }
        if (quit && !ended_) {
            // The application is quitting: close as the close button would, and make sure
            // the dialog ends even if the procedure refuses.
            CloseButton();
            if (!ended_)
                End(IDCANCEL);
        }
        if (ended_)
            break;

        // One step per pass, so messages that a step posts are dispatched before the next step
        // runs.
        if (scriptStep_ < script_.size()) {
            if (dirty_)
                Redraw(nullptr);
            const DialogAction action = script_[scriptStep_++];
            RunScriptStep(action);
        } else if (IsHeadless()) {
            // Nobody can close a headless dialog: end as the close button would.
            CloseButton();
            if (!ended_)
                End(IDCANCEL);
        }
        if (ended_)
            break;

        if (dirty_ || SDL_GetTicks64() - lastDraw_ >= kRefreshMs)
            Redraw(nullptr);
        if (idleHook) {
            // Runs a copy, because the hook may call SetModalIdleHook and replace the function
            // object that is being executed.
            const std::function<void()> hook = idleHook;
            hook();
        } else if (!IsHeadless()) {
            SDL_Delay(10);
        }
    }
    const INT_PTR result = result_;
    Destroy();
    if (quit)
        PostQuitMessage(quitCode);
    return result;
}

// Can run twice, from Loop and from the destructor. Events are cut off first, then the window
// goes, then the renderer with its SDL window, and the focus is handed back last.
void DialogBox::Destroy()
{
    WindowSystem& system = WindowSystem::Get();
    if (sdl_ != nullptr) {
        system.ReleaseSdlEvents(sdl_);
        SDL_HideWindow(sdl_);
    }
    if (Window* window = system.Find(handle_))
        system.Destroy(window);
    // Done after the window is destroyed, so that messages sent meanwhile can still find the box
    // as long as the window system knows the handle.
    openDialogs.erase(std::remove(openDialogs.begin(), openDialogs.end(), this), openDialogs.end());
    renderer_.Release();
    sdl_ = nullptr;
    hot_ = nullptr;
    pressed_ = nullptr;
    // The window that had the focus may have gone while the dialog ran, so its handle is looked up
    // first.
    if (previousFocus_ != nullptr && system.Find(previousFocus_) != nullptr)
        SetFocus(previousFocus_);
    previousFocus_ = nullptr;
}

void DialogBox::End(INT_PTR result)
{
    // The first result stands; a later EndDialog changes nothing. The window itself stays until
    // Loop sees ended_.
    if (ended_)
        return;
    ended_ = true;
    result_ = result;
}

void DialogBox::SetNote(const std::string& note)
{
    note_ = note;
    // Room for one line plus 6 vertical dialog units: with a 13 pixel font and a base unit of 13
    // that is 13 + 10 = 23 pixels. An empty note takes the strip away again.
    const int extra =
        note.empty() ? 0 : static_cast<int>(renderer_.LineHeight()) + renderer_.MapY(6);
    renderer_.SetExtraHeight(extra);
    if (Window* window = WindowSystem::Get().Find(handle_)) {
        const FrameInsets insets = InsetsForStyle(window->style, false);
        window->height = renderer_.ClientHeight() + insets.top + insets.bottom;
    }
    dirty_ = true;
}

DialogFrame DialogBox::CurrentFrame() const
{
    DialogFrame frame;
    frame.controls = &controls_;
    frame.focus = GetFocus();
    frame.hot = hot_;
    frame.pressed = pressed_;
    frame.pressedInside = pressedInside_;
    frame.note = note_;
    return frame;
}

void DialogBox::Redraw(std::vector<uint8_t>* pixels)
{
    int width = 0;
    int height = 0;
    const DialogFrame frame = CurrentFrame();
    if (!renderer_.Draw(frame, pixels, &width, &height) && pixels != nullptr)
        pixels->clear();
    // Cleared even if the draw failed, so a failure is tried again after kRefreshMs and not on the
    // very next pass.
    dirty_ = false;
    lastDraw_ = SDL_GetTicks64();
}

void DialogBox::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            CloseButton();
        } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            hot_ = nullptr;
        }
        dirty_ = true;
        break;
    case SDL_KEYDOWN: {
        const int vk = EventTranslator::VirtualKey(event.key.keysym.sym);
        if (vk != 0)
            KeyDown(vk, (event.key.keysym.mod & KMOD_SHIFT) != 0);
        break;
    }
    case SDL_MOUSEMOTION:
        PointerMove(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            PointerDown(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            PointerUp(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        }
        break;
    case SDL_QUIT: CloseButton(); break;
    default: break;
    }
}

void DialogBox::RunScriptStep(const DialogAction& action)
{
    switch (action.kind) {
    case DialogAction::Key: KeyDown(action.key, action.shift); break;
    case DialogAction::Click: {
        // Pressed at its centre like a mouse would: what lies there gets the click.
        const DialogControl* control = FindControl(action.id);
        if (control == nullptr)
            break;
        const float x = static_cast<float>(control->x) + static_cast<float>(control->width) * 0.5f;
        const float y = static_cast<float>(control->y) + static_cast<float>(control->height) * 0.5f;
        PointerMove(x, y);
        PointerDown(x, y);
        PointerUp(x, y);
        break;
    }
    case DialogAction::SetSlider: {
        const DialogControl* control = FindControl(action.id);
        if (control == nullptr || control->kind != ControlKind::Trackbar)
            break;
        // The value is turned into a pixel position and back by ValueAtX, so the procedure gets
        // WM_HSCROLL as from a real drag. A slider already at that value sends nothing.
        const float x = control->XForValue(action.value);
        const float y = static_cast<float>(control->y) + static_cast<float>(control->height) * 0.5f;
        PointerMove(x, y);
        PointerDown(x, y);
        PointerUp(x, y);
        break;
    }
    case DialogAction::Close: CloseButton(); break;
    case DialogAction::Screenshot: {
        std::vector<uint8_t> pixels;
        int width = 0;
        int height = 0;
        // Draws directly because the size of the picture is needed too. It is in drawable pixels,
        // which can outnumber client pixels on a scaled display.
        if (!renderer_.Draw(CurrentFrame(), &pixels, &width, &height) ||
            !DialogPng::Write(action.path, width, height, pixels.data())) {
            std::fprintf(stderr, "lumor: cannot write the dialog screenshot %s\n",
                         action.path.c_str());
        }
        lastDraw_ = SDL_GetTicks64();
        break;
    }
    }
}

bool DialogBox::IsVisible(const DialogControl& control) const
{
    const Window* window = WindowSystem::Get().Find(control.handle);
    return window != nullptr && window->visible;
}

DialogControl* DialogBox::HitTest(float x, float y) const
{
    // Where controls overlap, the earlier one in the template wins. Statics and group boxes are
    // passed over, so a click within a group box reaches the button inside it.
    for (const auto& control : controls_) {
        if (control->IsInteractive() && control->Contains(x, y) && IsVisible(*control))
            return control.get();
    }
    return nullptr;
}

// The check state changes before WM_COMMAND goes out, because the procedure may ask for it with
// IsDlgButtonChecked while handling that message.
void DialogBox::Activate(DialogControl& control)
{
    if (control.kind == ControlKind::AutoCheckBox) {
        control.check = control.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    } else if (control.kind == ControlKind::AutoRadioButton) {
        // Radio buttons with the same groupStart exclude each other: in a group of 3, 4 and 5,
        // pressing 4 unchecks 3 and 5. Pressing a checked one leaves it checked.
        for (const auto& other : controls_) {
            if (other.get() != &control && other->kind == ControlKind::AutoRadioButton &&
                other->groupStart == control.groupStart) {
                other->check = BST_UNCHECKED;
            }
        }
        control.check = BST_CHECKED;
    }
    dirty_ = true;
    SendMessageA(handle_, WM_COMMAND, MAKEWPARAM(control.id, kButtonClicked),
                 reinterpret_cast<LPARAM>(control.handle));
}

void DialogBox::MoveSlider(DialogControl& control, int value, int code)
{
    const int before = control.pos;
    // SetPos clamps, so the test below compares what was really stored: a slider at 100 in a range
    // of 0 to 100, moved to 110, stays at 100 and sends no message.
    control.SetPos(value);
    if (control.pos == before)
        return;
    dirty_ = true;
    // wParam has 16 bits for the position, filled in for kThumbTrack alone. For other codes the
    // procedure has to ask with TBM_GETPOS.
    const WORD position = code == kThumbTrack ? static_cast<WORD>(control.pos) : 0;
    SendMessageA(handle_, WM_HSCROLL, MAKEWPARAM(code, position),
                 reinterpret_cast<LPARAM>(control.handle));
}

void DialogBox::SendCommand(int id)
{
    // A missing control gives a null lParam, but the command is still sent, so a dialog without a
    // Cancel button can be cancelled.
    const HWND control = GetDlgItem(handle_, id);
    SendMessageA(handle_, WM_COMMAND, MAKEWPARAM(id, kButtonClicked),
                 reinterpret_cast<LPARAM>(control));
}

void DialogBox::PointerMove(float x, float y)
{
    DialogControl* hot = HitTest(x, y);
    if (hot != hot_)
        dirty_ = true;
    hot_ = hot;
    if (pressed_ == nullptr)
        return;
    // A held slider follows the pointer even outside its own bounds. A held button just records
    // whether the pointer is over it, which decides how it is drawn.
    if (pressed_->kind == ControlKind::Trackbar) {
        MoveSlider(*pressed_, pressed_->ValueAtX(x), kThumbTrack);
    } else {
        const bool inside = pressed_->Contains(x, y);
        if (inside != pressedInside_)
            dirty_ = true;
        pressedInside_ = inside;
    }
}

void DialogBox::PointerDown(float x, float y)
{
    DialogControl* control = HitTest(x, y);
    hot_ = control;
    if (control == nullptr)
        return;
    pressed_ = control;
    pressedInside_ = true;
    keyboard_.Focus(control);
    if (control->kind == ControlKind::Trackbar)
        MoveSlider(*control, control->ValueAtX(x), kThumbTrack);
    dirty_ = true;
}

void DialogBox::PointerUp(float x, float y)
{
    DialogControl* control = pressed_;
    // Cleared before Activate, so the procedure, which may open another dialog from WM_COMMAND,
    // runs with no control held.
    pressed_ = nullptr;
    pressedInside_ = false;
    dirty_ = true;
    if (control == nullptr || control->kind == ControlKind::Trackbar)
        return;
    // A button clicks when released over itself, as Win32 buttons do.
    if (control->Contains(x, y) && IsVisible(*control))
        Activate(*control);
}

void DialogBox::KeyDown(int virtualKey, bool shift)
{
    keyboard_.KeyDown(virtualKey, shift);
}

void DialogBox::CloseButton()
{
    // The procedure may handle WM_CLOSE and keep the dialog open. If it does not, DialogWindowProc
    // turns the message into an IDCANCEL command.
    SendMessageA(handle_, WM_CLOSE, 0, 0);
}

LRESULT DialogBox::DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogBox* box = FromHandle(window);
    if (box == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    const INT_PTR handled = box->proc_ != nullptr ? box->proc_(window, message, wParam, lParam) : 0;
    // Nonzero means that the procedure dealt with the message. For WM_INITDIALOG this value is
    // also the focus answer that Loop reads.
    if (handled != 0)
        return handled;
    // What a dialog does by default with the messages its procedure left alone.
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The procedure may have destroyed the window while it had the message, so the box is
        // looked up again before it is ended.
        if ((id == IDOK || id == IDCANCEL) && FromHandle(window) == box)
            box->End(id);
        return 0;
    }
    case WM_CLOSE:
        if (FromHandle(window) == box)
            box->SendCommand(IDCANCEL);
        return 0;
    case WM_INITDIALOG:
    case WM_HSCROLL:
    case WM_SHOWWINDOW:
    case WM_DESTROY: return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT DialogBox::ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogControl* control = ControlFromHandle(window);
    if (control == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    const bool trackbar = control->kind == ControlKind::Trackbar;
    const bool checkable =
        control->kind == ControlKind::AutoCheckBox || control->kind == ControlKind::AutoRadioButton;
    // Asks for a redraw of the dialog, found through the parent window because a DialogControl has
    // no link to its box.
    auto changed = [window]() {
        if (DialogBox* box = FromHandle(GetParent(window)))
            box->dirty_ = true;
    };
    switch (message) {
    case TBM_GETPOS:
        if (trackbar)
            return control->pos;
        break;
    case TBM_GETRANGEMIN:
        if (trackbar)
            return control->rangeMin;
        break;
    case TBM_GETRANGEMAX:
        if (trackbar)
            return control->rangeMax;
        break;
    case TBM_SETPOS:
        if (!trackbar)
            break;
        // The redraw flag in wParam is ignored and a redraw follows either way. No WM_HSCROLL is
        // sent, so a procedure can set the position while handling one without causing another.
        control->SetPos(static_cast<int>(lParam));
        changed();
        return 0;
    case TBM_SETRANGEMIN:
        if (!trackbar)
            break;
        control->SetRangeMin(static_cast<int>(lParam));
        changed();
        return 0;
    case TBM_SETRANGEMAX:
        if (!trackbar)
            break;
        control->SetRangeMax(static_cast<int>(lParam));
        changed();
        return 0;
    case BM_GETCHECK: return checkable ? control->check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (!checkable)
            return 0;
        // Other values, BST_INDETERMINATE among them, count as unchecked. The rest of a radio
        // group is left alone here, unlike in Activate.
        control->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        changed();
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace lw

// --- The Win32 dialog functions ----------------------------------------------------

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam)
{
    return lw::DialogBox::Run(instance, templateName, owner, proc, initParam);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    lw::DialogBox* box = lw::DialogBox::FromHandle(dialog);
    if (box == nullptr)
        return FALSE;
    // Just records the result; the dialog closes when Loop gets control back, so code after
    // EndDialog still has a window.
    box->End(result);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    const lw::Window* window = lw::WindowSystem::Get().Find(dialog);
    if (window == nullptr)
        return nullptr;
    // Looks at direct children, and the first one with the id wins.
    for (const lw::Window* child : window->children) {
        if (child->id == id)
            return child->handle;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control)
{
    const lw::Window* window = lw::WindowSystem::Get().Find(control);
    return window != nullptr && window->IsChild() ? window->id : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    const HWND control = GetDlgItem(dialog, id);
    if (control == nullptr || !SetWindowTextA(control, text))
        return FALSE;
    // The renderer reads the text from the control's window, so a redraw is enough to show the new
    // one.
    if (lw::DialogBox* box = lw::DialogBox::FromHandle(dialog))
        box->Invalidate();
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount)
{
    const HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        // The caller gets an empty string instead of whatever the buffer held before. With no
        // room, not even the terminator is written.
        if (text != nullptr && maxCount > 0)
            text[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, text, maxCount));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    const HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return FALSE;
    SendMessageA(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    // A missing control gives 0, the same as BST_UNCHECKED.
    return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

namespace lw {

void SetDialogScript(std::vector<DialogAction> script)
{
    // Replaces a script that is still waiting; a dialog already running keeps the one it took in
    // Create.
    pendingScript = std::move(script);
}

void SetDialogNote(HWND dialog, const char* note)
{
    // A null note counts as empty and removes the strip. A handle that belongs to no open dialog
    // is ignored.
    if (DialogBox* box = DialogBox::FromHandle(dialog))
        box->SetNote(note != nullptr ? note : "");
}

void SetModalIdleHook(std::function<void()> hook)
{
    idleHook = std::move(hook);
}

HWND OpenDialog()
{
    return openDialogs.empty() ? nullptr : openDialogs.back()->Handle();
}

}  // namespace lw
