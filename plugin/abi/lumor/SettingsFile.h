// The plug-in's settings file, as the host may read and write it: where it is, its
// section and keys, the plug-in's defaults, and the bounds both sides hold the values to.
#pragma once

#include <stdint.h>

// Kept beside the plug-in module (or in the per-user folder, lw::SettingsFilePath).
#define LUMOR_SETTINGS_FILE_NAME "kestrel7.ini"
// The module's description, which names the one section.
#define LUMOR_SETTINGS_SECTION "Lumor"

#define LUMOR_KEY_SCREEN_X "ScreenX"
#define LUMOR_KEY_SCREEN_Y "ScreenY"
#define LUMOR_KEY_FULL_SCREEN "FullScreen"
#define LUMOR_KEY_TIME_RES "TimeRes"
#define LUMOR_KEY_SPECT_RES "SpectRes"
#define LUMOR_KEY_OBJ_TYPE "ObjType"
#define LUMOR_KEY_CAM_SPEED "CamSpeed"
#define LUMOR_KEY_CAM_FOLLOW_MUSIC "CamFollowMusic"
// The eight keys in the order the plug-in reads and writes them.
#define LUMOR_SETTING_KEYS                                                                         \
    {                                                                                              \
        LUMOR_KEY_SCREEN_X, LUMOR_KEY_SCREEN_Y, LUMOR_KEY_FULL_SCREEN, LUMOR_KEY_TIME_RES,         \
            LUMOR_KEY_SPECT_RES, LUMOR_KEY_OBJ_TYPE, LUMOR_KEY_CAM_SPEED,                          \
            LUMOR_KEY_CAM_FOLLOW_MUSIC                                                             \
    }

// What a key holds until a file says otherwise.
enum SettingDefault {
    kDefaultScreenX = 800,
    kDefaultScreenY = 600,
    kDefaultFullScreen = 0,
    kDefaultTimeRes = 60,
    kDefaultSpectRes = 60,
    kDefaultObjType = 3,
    kDefaultCamSpeed = 50,
    kDefaultCamFollowMusic = 40,
};

// The ranges the settings dialog offers.
enum SettingRange {
    kObjectTypeCount = 8,      // ObjType 0 to 7
    kMinFieldResolution = 20,  // TimeRes and SpectRes
    kMaxFieldResolution = 130,
    kMinCameraSetting = 0,  // CamSpeed and CamFollowMusic
    kMaxCameraSetting = 100,
};

// A hand-edited file may hold anything; the plug-in draws with these bounds whatever it
// reads, so a host that sizes its own buffers by the settings uses them too.
enum SettingBound {
    kMaxUsableBands = 240,  // TimeRes 1 to 240: at least one byte of the spectrum a band
    kMinUsableRows = 2,     // SpectRes 2 to 1024
    kMaxUsableRows = 1024,
    // ScreenX and ScreenY 1 to this (a GL 3.3 device's render targets); a value that is
    // not positive draws at the default.
    kMaxOutputSize = 8192,
};

// The size the plug-in draws at for a ScreenX (fallback kDefaultScreenX) or ScreenY
// (kDefaultScreenY) read from the file.
static inline int32_t UsableOutputSize(int32_t value, int32_t fallback)
{
    return value <= 0 ? fallback : value < kMaxOutputSize ? value : kMaxOutputSize;
}
