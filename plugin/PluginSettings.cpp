#include "plugin/PluginSettings.h"

#include <lumor/Win.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

PluginSettings g_settings;
std::string g_moduleFileOverride;
bool g_hasModuleFileOverride = false;

// Makes every folder of `dir` (an absolute path ending in '/'); true when it exists.
bool MakeFolders(const std::string& dir)
{
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// $XDG_CONFIG_HOME/lumor/, or ~/.config/lumor/; empty when neither can be named.
std::string UserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG says a relative value is to be ignored.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/lumor/";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/lumor/";
    return {};
}

void CopyPath(char* path, const std::string& text)
{
    if (text.size() + 1 > static_cast<size_t>(kSettingsPathSize)) {
        std::strcpy(path, kSettingsFileName);
        return;
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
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
    char file[kSettingsPathSize] = {};
    if (g_hasModuleFileOverride) {
        std::snprintf(file, sizeof file, "%s", g_moduleFileOverride.c_str());
    } else {
        DWORD length = GetModuleFileNameA(module ? module->moduleInstance : nullptr, file,
                                          kSettingsPathSize);
        file[std::min<DWORD>(length, kSettingsPathSize - 1)] = '\0';
    }

    const char* slash = std::strrchr(file, '/');
    if (!slash) {
        std::strcpy(path, kSettingsFileName);
        return;
    }
    std::string dir(file, static_cast<size_t>(slash + 1 - file));
    // A system-wide install cannot keep a file beside the module.
    if (access(dir.c_str(), W_OK) != 0) {
        std::string config = UserConfigFolder();
        if (!config.empty() && MakeFolders(config))
            dir = config;
    }
    CopyPath(path, dir + kSettingsFileName);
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
