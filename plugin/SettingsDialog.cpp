/*
 * Fills the dialog's controls from the settings file and carries each user action straight into
 * the process-wide settings. WM_INITDIALOG loads the file and sets the sliders, check box and
 * object buttons; WM_SHOWWINDOW then writes the labels, which rely on that setup. Slider and
 * button messages afterwards change one choice at a time, and closing writes everything back.
 * Tables tie control ids to settings, so the same loops serve both setup and input.
 */
#include "plugin/SettingsDialog.h"

#include "core/DeviceContext.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/DialogControls.h>
#include <lumor/WinHooks.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kResolutionSlider = 1003;
constexpr int kResolutionLabel = 1004;
constexpr int kTimeResSlider = 1005;
constexpr int kTimeResLabel = 1006;
constexpr int kSpectResSlider = 1007;
constexpr int kSpectResLabel = 1008;
constexpr int kCamSpeedSlider = LUMOR_CONTROL_CAM_SPEED;
constexpr int kCamSpeedLabel = 1012;
constexpr int kCamFollowSlider = LUMOR_CONTROL_CAM_FOLLOW_MUSIC;
constexpr int kCamFollowLabel = 1023;
constexpr int kFullScreenCheck = 1018;
constexpr int kInstancingText = 1021;
constexpr int kNoInstancingText = 1022;

constexpr int kProbeWidth = 640;
constexpr int kProbeHeight = 480;

struct Resolution {
    int32_t width;
    int32_t height;
    const char* label;
};
// The index in this table is the resolution slider's position, so reordering the entries changes
// what each position selects.
constexpr Resolution kResolutions[] = {
    {640, 480, "640x480"},   {800, 600, "800x600"},     {1024, 768, "1024x768"},
    {1280, 960, "1280x960"}, {1280, 1024, "1280x1024"}, {1600, 1200, "1600x1200"},
};
constexpr int kResolutionCount = static_cast<int>(sizeof kResolutions / sizeof kResolutions[0]);

// Ties a slider and its label to the setting they edit, through a member pointer, so one loop can
// serve every entry.
struct ValueSlider {
    int slider;
    int label;
    int32_t PluginSettings::*setting;
    int minimum;
    int maximum;
};
// Init order of the four value sliders after the resolution slider.
constexpr ValueSlider kValueSliders[] = {
    {kTimeResSlider, kTimeResLabel, &PluginSettings::TimeRes, kMinFieldResolution,
     kMaxFieldResolution},
    {kSpectResSlider, kSpectResLabel, &PluginSettings::SpectRes, kMinFieldResolution,
     kMaxFieldResolution},
    {kCamSpeedSlider, kCamSpeedLabel, &PluginSettings::CamSpeed, kMinCameraSetting,
     kMaxCameraSetting},
    {kCamFollowSlider, kCamFollowLabel, &PluginSettings::CamFollowMusic, kMinCameraSetting,
     kMaxCameraSetting},
};

// Ids do not run in step with object types (1013 is type 2, 1014 is type 6), so the type has to be
// looked up rather than computed from the id.
struct ObjectButton {
    int id;
    int32_t objectType;
};
constexpr ObjectButton kObjectButtons[] = {
    {1010, 0}, {1011, 1}, {1013, 2}, {1016, 3}, {1017, 4}, {1020, 5}, {1014, 6}, {1015, 7},
};

// Only Speed and Follow music reach a running visualization; say so where it shows.
constexpr const char* kRestartNote =
    "Settings other than Speed and Follow music take effect at the next start.";

// A size the table does not hold (a size given for one run, a hand-edited file) is shown
// and kept until the resolution slider moves, as the value sliders keep theirs: opening
// and closing the dialog changes nothing. The dialog is modal, so one flag serves.
bool keepUntabledSize = false;

// Both dimensions must match: 1280x1024 gives 4, while 1280x720 gives -1.
int FindResolution(int32_t width, int32_t height)
{
    for (int i = 0; i < kResolutionCount; ++i) {
        if (kResolutions[i].width == width && kResolutions[i].height == height)
            return i;
    }
    return -1;
}

// An untabled size puts the thumb at 0, the 640x480 entry, although the label still shows the real
// size.
int ResolutionPosition(int32_t width, int32_t height)
{
    const int position = FindResolution(width, height);
    return position < 0 ? 0 : position;
}

// The position goes last because the trackbar limits it to the range in force. A TimeRes of 200
// puts the thumb at 130, while the setting itself stays 200.
void SetSlider(HWND dialog, int id, int minimum, int maximum, int position)
{
    SendDlgItemMessageA(dialog, id, TBM_SETRANGEMAX, 0, maximum);
    SendDlgItemMessageA(dialog, id, TBM_SETRANGEMIN, 0, minimum);
    SendDlgItemMessageA(dialog, id, TBM_SETPOS, 1, position);
}

void SetNumberLabel(HWND dialog, int id, int32_t value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 is enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    SetDlgItemTextA(dialog, id, text);
}

// Takes the size from the resolution slider into the settings and its label.
void ApplyResolution(HWND dialog)
{
    PluginSettings& settings = Settings();
    // Returning here leaves ScreenX and ScreenY alone; reading the thumb instead would replace a
    // size such as 1920x1080 with 640x480.
    if (keepUntabledSize) {
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", static_cast<int>(settings.ScreenX),
                      static_cast<int>(settings.ScreenY));
        SetDlgItemTextA(dialog, kResolutionLabel, text);
        return;
    }
    int position =
        static_cast<int>(SendDlgItemMessageA(dialog, kResolutionSlider, TBM_GETPOS, 0, 0));
    // The slider's range keeps this inside the table; guard the index all the same.
    if (position < 0 || position >= kResolutionCount)
        position = 0;
    settings.ScreenX = kResolutions[position].width;
    settings.ScreenY = kResolutions[position].height;
    SetDlgItemTextA(dialog, kResolutionLabel, kResolutions[position].label);
}

void InitDialog(HWND dialog)
{
    // Must come before any control is set. Keys the file lacks keep the values already in memory.
    LoadSettings(GetPluginModule());
    PluginSettings& settings = Settings();

    // Decided before the labels are first shown, because ShowLabels calls ApplyResolution, which
    // writes the thumb's size into the settings unless this flag is set.
    keepUntabledSize = FindResolution(settings.ScreenX, settings.ScreenY) < 0;
    SetSlider(dialog, kResolutionSlider, 0, kResolutionCount - 1,
              ResolutionPosition(settings.ScreenX, settings.ScreenY));
    for (const ValueSlider& s : kValueSliders) {
        SetSlider(dialog, s.slider, s.minimum, s.maximum, settings.*s.setting);
    }
    CheckDlgButton(dialog, kFullScreenCheck,
                   settings.FullScreen == 1 ? BST_CHECKED : BST_UNCHECKED);
    // An ObjType outside the table checks no button and stays as it is until the user picks one.
    for (const ObjectButton& b : kObjectButtons) {
        if (b.objectType == settings.ObjType)
            CheckDlgButton(dialog, b.id, BST_CHECKED);
    }

    // A short-lived windowed device tells whether the field can be drawn instanced;
    // its result code does not matter, only the flag.
    DeviceContext probe;
    probe.Create(dialog, kProbeWidth, kProbeHeight, true);
    const bool instancing = probe.IsInstancingSupported();
    // Exactly one of the two texts is visible, whichever way the probe turns out.
    ShowWindow(GetDlgItem(dialog, kInstancingText), instancing ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, kNoInstancingText), instancing ? SW_HIDE : SW_SHOW);
    probe.Release();

    lw::SetDialogNote(dialog, kRestartNote);
}

// The value labels come from the settings, not the thumbs, so an out-of-range value is shown as
// stored.
void ShowLabels(HWND dialog)
{
    ApplyResolution(dialog);
    const PluginSettings& settings = Settings();
    for (const ValueSlider& s : kValueSliders)
        SetNumberLabel(dialog, s.label, settings.*s.setting);
}

// Finds the slider by its window handle, which is what WM_HSCROLL carries in lParam; a handle that
// matches none changes nothing.
void SliderMoved(HWND dialog, HWND slider)
{
    if (slider == GetDlgItem(dialog, kResolutionSlider)) {
        // Cleared first, since ApplyResolution would otherwise return early and ignore the move.
        keepUntabledSize = false;
        ApplyResolution(dialog);
        return;
    }
    for (const ValueSlider& s : kValueSliders) {
        if (slider == GetDlgItem(dialog, s.slider)) {
            const int32_t value =
                static_cast<int32_t>(SendDlgItemMessageA(dialog, s.slider, TBM_GETPOS, 0, 0));
            Settings().*s.setting = value;
            SetNumberLabel(dialog, s.label, value);
            return;
        }
    }
}

bool Command(HWND dialog, int id)
{
    if (id == IDOK || id == IDCANCEL) {
        // Every way of closing saves: there is no cancel.
        SaveSettings(GetPluginModule());
        // The 1 becomes DialogBoxParamA's result, which OnConfig passes back to the host.
        EndDialog(dialog, 1);
        return true;
    }
    if (id == kFullScreenCheck) {
        Settings().FullScreen =
            SendDlgItemMessageA(dialog, kFullScreenCheck, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        return true;
    }
    for (const ObjectButton& b : kObjectButtons) {
        if (b.id == id) {
            Settings().ObjType = b.objectType;
            return true;
        }
    }
    // An unknown id is reported as unhandled, so the dialog procedure returns 0 for it.
    return false;
}

}  // namespace

INT_PTR SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Returning 1 here lets the system give the keyboard focus to the dialog's default control.
    case WM_INITDIALOG: InitDialog(dialog); return 1;
    case WM_SHOWWINDOW: ShowLabels(dialog); return 1;
    case WM_HSCROLL: SliderMoved(dialog, reinterpret_cast<HWND>(lParam)); return 1;
    case WM_COMMAND: return Command(dialog, LOWORD(wParam)) ? 1 : 0;
    default: return 0;
    }
}
