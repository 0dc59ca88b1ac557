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
        const DWORD length =
            GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

const char* Section(const ModuleRecord* module)
{
    return module && module->description ? module->description : LUMOR_SETTINGS_SECTION;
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

// The file's keys in the order they are read and written, each with the member it
// holds. FullScreen is a flag: any value but 0 loads as 1, and it is saved as 0 or 1.
struct SettingKey {
    const char* key;
    int32_t PluginSettings::*number;
    uint8_t PluginSettings::*flag;
};
constexpr SettingKey kSettingKeys[] = {
    {LUMOR_KEY_SCREEN_X, &PluginSettings::ScreenX, nullptr},
    {LUMOR_KEY_SCREEN_Y, &PluginSettings::ScreenY, nullptr},
    {LUMOR_KEY_FULL_SCREEN, nullptr, &PluginSettings::FullScreen},
    {LUMOR_KEY_TIME_RES, &PluginSettings::TimeRes, nullptr},
    {LUMOR_KEY_SPECT_RES, &PluginSettings::SpectRes, nullptr},
    {LUMOR_KEY_OBJ_TYPE, &PluginSettings::ObjType, nullptr},
    {LUMOR_KEY_CAM_SPEED, &PluginSettings::CamSpeed, nullptr},
    {LUMOR_KEY_CAM_FOLLOW_MUSIC, &PluginSettings::CamFollowMusic, nullptr},
};

int32_t ValueOf(const PluginSettings& settings, const SettingKey& key)
{
    return key.number ? settings.*key.number : (settings.*key.flag != 0 ? 1 : 0);
}

void Store(PluginSettings& settings, const SettingKey& key, int32_t value)
{
    if (key.number)
        settings.*key.number = value;
    else
        settings.*key.flag = value != 0 ? 1 : 0;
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
    const std::string settings = lw::SettingsFilePath(file, LUMOR_SETTINGS_FILE_NAME);
    std::memcpy(path, settings.c_str(), settings.size() + 1);
}

void LoadSettings(const ModuleRecord* module)
{
    char path[kSettingsPathSize];
    SettingsPath(module, path);
    const char* section = Section(module);
    // A missing file, section or key leaves the value in memory.
    for (const SettingKey& key : kSettingKeys)
        Store(g_settings, key, ReadKey(section, key.key, ValueOf(g_settings, key), path));
}

void SaveSettings(const ModuleRecord* module)
{
    char path[kSettingsPathSize];
    SettingsPath(module, path);
    const char* section = Section(module);
    for (const SettingKey& key : kSettingKeys)
        WriteKey(section, key.key, ValueOf(g_settings, key), path);
}

// 480 / bands - 1 bytes make a band: more bands would read none.
int32_t UsableBandCount(int32_t timeRes)
{
    return std::clamp<int32_t>(timeRes, 1, kMaxUsableBands);
}

// A row's brightness divides by rows - 1. The upper bound lies far above the dialog's
// yet keeps a hand-edited file from asking for millions of objects per frame.
int32_t UsableRowCount(int32_t spectRes)
{
    return std::clamp<int32_t>(spectRes, kMinUsableRows, kMaxUsableRows);
}

// Render targets of the output size must stay within what a GL 3.3 device can make.
int32_t UsableWidth(int32_t screenX)
{
    return UsableOutputSize(screenX, kDefaultScreenX);
}

int32_t UsableHeight(int32_t screenY)
{
    return UsableOutputSize(screenY, kDefaultScreenY);
}

int32_t UsableCameraSetting(int32_t value)
{
    return std::clamp<int32_t>(value, kMinCameraSetting, kMaxCameraSetting);
}
