/*
 * Keeps the player's volume in an ini file through the Win32 profile calls. An empty path stands
 * for having no folder: loading then gives the fallback, saving fails with a message and no start
 * counts as the first. The file's existence is itself the mark of an earlier start, which is why
 * TakeFirstStart() saves a volume.
 */
#include "host/HostSettings.h"

#include <lumor/SettingsLocation.h>
#include <lumor/Win.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lumor {
namespace {
constexpr char kSection[] = "Player";
constexpr char kVolume[] = "Volume";
}  // namespace

std::string HostSettingsPath()
{
    const std::string folder = lw::UserSettingsFolder();
    // Joined without a separator, so the folder text has to end in one.
    return folder.empty() ? std::string() : folder + "lumor.ini";
}

int LoadVolume(int fallback)
{
    const std::string path = HostSettingsPath();
    if (path.empty())
        return fallback;
    // A value no key could hold tells a missing key from a written one.
    constexpr int kMissing = -1;
    const int value =
        static_cast<int>(GetPrivateProfileIntA(kSection, kVolume, kMissing, path.c_str()));
    return value == kMissing ? fallback : std::clamp(value, 0, 100);
}

bool SaveVolume(int percent, std::string& error)
{
    const std::string path = HostSettingsPath();
    if (path.empty()) {
        error = "cannot keep the volume: no settings folder (HOME is not set)";
        return false;
    }
    std::error_code ec;
    // ec is not looked at; whether the write below succeeds decides the result.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string value = std::to_string(std::clamp(percent, 0, 100));
    if (!WritePrivateProfileStringA(kSection, kVolume, value.c_str(), path.c_str())) {
        error = "cannot keep the volume in " + path;
        return false;
    }
    return true;
}

bool TakeFirstStart()
{
    const std::string path = HostSettingsPath();
    std::error_code ec;
    // exists() has to run before ec is read; when it cannot tell, the start does not count as the
    // first.
    if (path.empty() || std::filesystem::exists(path, ec) || ec)
        return false;
    std::string error;
    SaveVolume(LoadVolume(100), error);  // not made: the help shows again next time, no harm
    return true;
}

}  // namespace lumor
