#include "plugin/PluginSettings.h"

#include <lumor/SettingsLocation.h>
#include <lumor/Win.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

static_assert(kSettingsPathSize == lw::kMaxSettingsPath);

namespace {

PluginSettings g_settings;
std::string g_moduleFileOverride;
bool g_hasModuleFileOverride = false;

// The module's whole name, however long: a cut one would name another folder.
std::string ModuleFileName(HMODULE module)
{
    std::string name(kSettingsPathSize, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

const char* Section(const ModuleRecord* module)
{
    return module && module->description ? module->description : "Lumor";
}

int32_t ReadKey(const char* section, const char* key, int32_t current, const char* path)
{
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, current, path));
}

void WriteKey(const char* section, const char* key, int32_t value, const char* path)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA(section, key, text, path);
}

}  // namespace

PluginSettings& Settings()
{
    return g_settings;
}

void ResetSettings()
{
    g_settings = PluginSettings{};
}

void OverrideModuleFileName(const char* path)
{
    g_hasModuleFileOverride = path != nullptr;
    g_moduleFileOverride = path ? path : "";
}

void SettingsPath(const ModuleRecord* module, char* path)
{
    const std::string file = g_hasModuleFileOverride
                                 ? g_moduleFileOverride
                                 : ModuleFileName(module ? module->moduleInstance : nullptr);
    const std::string settings = lw::SettingsFilePath(file, kSettingsFileName);
    std::memcpy(path, settings.c_str(), settings.size() + 1);
}

void LoadSettings(const ModuleRecord* module)
{
    char path[kSettingsPathSize];
    SettingsPath(module, path);
    const char* section = Section(module);
    PluginSettings& s = g_settings;
    s.ScreenX = ReadKey(section, "ScreenX", s.ScreenX, path);
    s.ScreenY = ReadKey(section, "ScreenY", s.ScreenY, path);
    s.FullScreen = ReadKey(section, "FullScreen", s.FullScreen, path) != 0 ? 1 : 0;
    s.TimeRes = ReadKey(section, "TimeRes", s.TimeRes, path);
    s.SpectRes = ReadKey(section, "SpectRes", s.SpectRes, path);
    s.ObjType = ReadKey(section, "ObjType", s.ObjType, path);
    s.CamSpeed = ReadKey(section, "CamSpeed", s.CamSpeed, path);
    s.CamFollowMusic = ReadKey(section, "CamFollowMusic", s.CamFollowMusic, path);
}

void SaveSettings(const ModuleRecord* module)
{
    char path[kSettingsPathSize];
    SettingsPath(module, path);
    const char* section = Section(module);
    const PluginSettings& s = g_settings;
    WriteKey(section, "ScreenX", s.ScreenX, path);
    WriteKey(section, "ScreenY", s.ScreenY, path);
    WriteKey(section, "FullScreen", s.FullScreen != 0 ? 1 : 0, path);
    WriteKey(section, "TimeRes", s.TimeRes, path);
    WriteKey(section, "SpectRes", s.SpectRes, path);
    WriteKey(section, "ObjType", s.ObjType, path);
    WriteKey(section, "CamSpeed", s.CamSpeed, path);
    WriteKey(section, "CamFollowMusic", s.CamFollowMusic, path);
}

// 480 / bands - 1 bytes make a band: more than 240 bands would read none.
int32_t UsableBandCount(int32_t timeRes)
{
    return std::clamp(timeRes, 1, 240);
}

// A row's brightness divides by rows - 1. The upper bound lies far above the dialog's 130
// yet keeps a hand-edited file from asking for millions of objects per frame.
int32_t UsableRowCount(int32_t spectRes)
{
    return std::clamp(spectRes, 2, 1024);
}

// Render targets of the output size must stay within what a GL 3.3 device can make.
int32_t UsableWidth(int32_t screenX)
{
    return screenX <= 0 ? 800 : std::min(screenX, 8192);
}

int32_t UsableHeight(int32_t screenY)
{
    return screenY <= 0 ? 600 : std::min(screenY, 8192);
}

int32_t UsableCameraSetting(int32_t value)
{
    return std::clamp(value, kCameraSettingMin, kCameraSettingMax);
}
