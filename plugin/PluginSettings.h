#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>

struct PluginSettings {
    int32_t ScreenX = 800;
    int32_t ScreenY = 600;
    uint8_t FullScreen = 0;
    int32_t TimeRes = 60;   // number of frequency bands
    int32_t SpectRes = 60;  // number of time rows
    int32_t ObjType = 3;
    int32_t CamSpeed = 50;
    int32_t CamFollowMusic = 40;
};

// The process-wide values, shared without locks by the dialog and the visualization.
PluginSettings& Settings();

constexpr int kSettingsPathSize = 260;
constexpr const char* kSettingsFileName = "kestrel7.ini";

// Where the platform says the module keeps its settings (lw::SettingsFilePath): beside
// it, or in the per-user folder for an installed module or one whose folder is not
// writable. `path` holds kSettingsPathSize characters.
void SettingsPath(const ModuleRecord* module, char* path);
void LoadSettings(const ModuleRecord* module);
void SaveSettings(const ModuleRecord* module);

// The file keeps whatever a hand edit put there; these bound it where it would break
// the drawing code.
int32_t UsableBandCount(int32_t timeRes);  // 1 to 240: at least one byte per band
int32_t UsableRowCount(int32_t spectRes);  // 2 to 1024
int32_t UsableWidth(int32_t screenX);      // 1 to 8192; not positive: 800
int32_t UsableHeight(int32_t screenY);     // 1 to 8192; not positive: 600

// The dialog's range of the two camera sliders. Beyond it the path's speed factor
// overflows, so the camera reads its settings through UsableCameraSetting.
constexpr int32_t kCameraSettingMin = 0;
constexpr int32_t kCameraSettingMax = 100;
int32_t UsableCameraSetting(int32_t value);  // CamSpeed, CamFollowMusic: 0 to 100

// Tests only: back to the values of a freshly loaded module.
void ResetSettings();
// Tests only: stands in for the module's file name (null goes back to asking the platform).
void OverrideModuleFileName(const char* path);
