#pragma once

#include <lumor/ModuleRecord.h>
#include <lumor/SettingsFile.h>

#include <cstdint>

struct PluginSettings {
    int32_t ScreenX = kDefaultScreenX;
    int32_t ScreenY = kDefaultScreenY;
    uint8_t FullScreen = kDefaultFullScreen;
    int32_t TimeRes = kDefaultTimeRes;    // number of frequency bands
    int32_t SpectRes = kDefaultSpectRes;  // number of time rows
    int32_t ObjType = kDefaultObjType;
    int32_t CamSpeed = kDefaultCamSpeed;
    int32_t CamFollowMusic = kDefaultCamFollowMusic;
};

// The process-wide values, shared without locks by the dialog and the visualization.
PluginSettings& Settings();

constexpr int kSettingsPathSize = 260;

// Where the platform says the module keeps its settings file (lw::SettingsFilePath): beside
// it, or in the per-user folder for an installed module or one whose folder is not
// writable. `path` holds kSettingsPathSize characters.
void SettingsPath(const ModuleRecord* module, char* path);
void LoadSettings(const ModuleRecord* module);
void SaveSettings(const ModuleRecord* module);

// The file keeps whatever a hand edit put there; these bound it where it would break
// the drawing code, to the bounds of <lumor/SettingsFile.h>.
int32_t UsableBandCount(int32_t timeRes);
int32_t UsableRowCount(int32_t spectRes);
int32_t UsableWidth(int32_t screenX);
int32_t UsableHeight(int32_t screenY);
// The dialog's range of the two camera sliders. Beyond it the path's speed factor
// overflows, so the camera reads CamSpeed and CamFollowMusic through this.
int32_t UsableCameraSetting(int32_t value);

// Tests only: back to the values of a freshly loaded module.
void ResetSettings();
// Tests only: stands in for the module's file name (null goes back to asking the platform).
void OverrideModuleFileName(const char* path);
