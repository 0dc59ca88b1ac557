#include "host/HostSettings.h"

#include "host/OutputFolder.h"
#include "host/ShownText.h"

#include <lumor/SettingsLocation.h>
#include <lumor/Win.h>

#include <algorithm>
#include <cerrno>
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
    const std::string where = "cannot keep the volume in " + Shown(path) + ": ";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = where + ErrorText(ec.value());
        return false;
    }
    const std::string value = std::to_string(std::clamp(percent, 0, 100));
    errno = 0;
    if (!WritePrivateProfileStringA(kSection, kVolume, value.c_str(), path.c_str())) {
        // The settings platform leaves the system's reason in errno; a file it refused to
        // replace (a folder, a device, one too big to be a settings file) has none.
        const int reason = errno;
        error = where + (reason != 0 ? ErrorText(reason) : std::string("not a settings file"));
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
