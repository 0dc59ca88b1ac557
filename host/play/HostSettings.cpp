#include "host/play/HostSettings.h"

#include "host/app/OutputFolder.h"
#include "host/app/ShownText.h"

#include <lumor/SettingsLocation.h>
#include <lumor/Win.h>

#include "host/play/SpectrumGain.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

namespace lumor {
namespace {
constexpr char kSection[] = "Player";
constexpr char kVolume[] = "Volume";
constexpr char kGain[] = "GainDb";
constexpr const char* kPlaceKeys[] = {"WindowX", "WindowY", "WindowWidth", "WindowHeight"};

// Writes the keys into the file, in order; `what` names them in the one error line.
bool WriteKeys(const char* what, std::initializer_list<std::pair<const char*, std::string>> keys,
               std::string& error)
{
    const std::string path = HostSettingsPath();
    if (path.empty()) {
        error = std::string("cannot keep ") + what + ": no settings folder (HOME is not set)";
        return false;
    }
    const std::string where = std::string("cannot keep ") + what + " in " + Shown(path) + ": ";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = where + ErrorText(ec.value());
        return false;
    }
    for (const auto& [key, value] : keys) {
        errno = 0;
        if (!WritePrivateProfileStringA(kSection, key, value.c_str(), path.c_str())) {
            // The settings platform leaves the system's reason in errno; a file it refused
            // to replace (a folder, a device, one too big to be a settings file) has none.
            const int reason = errno;
            error = where + (reason != 0 ? ErrorText(reason) : std::string("not a settings file"));
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HostSettingsPath()
{
    const std::string folder = lw::UserSettingsFolder();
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
    return WriteKeys("the volume", {{kVolume, std::to_string(std::clamp(percent, 0, 100))}}, error);
}

std::optional<WindowPlace> LoadWindowPlace()
{
    const std::string path = HostSettingsPath();
    if (path.empty())
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        char text[32] = "";
        GetPrivateProfileStringA(kSection, kPlaceKeys[i], "", text, sizeof text, path.c_str());
        // Whole decimal numbers only: a missing, cut or odd value drops the place.
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (text[0] == '\0' || *end != '\0' || value < -(1L << 20) || value > (1L << 20))
            return std::nullopt;
        values[i] = static_cast<int>(value);
    }
    constexpr int kLargest = 16384;
    if (values[2] < 1 || values[3] < 1 || values[2] > kLargest || values[3] > kLargest)
        return std::nullopt;
    return WindowPlace{values[0], values[1], values[2], values[3]};
}

bool SaveWindowPlace(const WindowPlace& place, std::string& error)
{
    return WriteKeys("the window's place",
                     {{kPlaceKeys[0], std::to_string(place.x)},
                      {kPlaceKeys[1], std::to_string(place.y)},
                      {kPlaceKeys[2], std::to_string(place.width)},
                      {kPlaceKeys[3], std::to_string(place.height)}},
                     error);
}

double LoadGain()
{
    const std::string path = HostSettingsPath();
    if (path.empty())
        return 0;
    char text[64] = {};
    GetPrivateProfileStringA(kSection, kGain, "", text, sizeof text, path.c_str());
    // from_chars reads the C locale's "1.5" whatever the user's locale.
    double db = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [at, ec] = std::from_chars(text, end, db);
    return ec == std::errc() && at == end ? ClampGain(db) : 0.0;
}

bool SaveGain(double db, std::string& error)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ClampGain(db));
    // snprintf follows the locale; the file is read in the C locale's format.
    for (char& c : text)
        c = c == ',' ? '.' : c;
    return WriteKeys("the sensitivity", {{kGain, text}}, error);
}

namespace {

std::string HoldBackKey(FrameSize size, int workers)
{
    return "HoldBackMs" + std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
           std::to_string(workers);
}

}  // namespace

std::optional<double> LoadHoldBack(FrameSize size, int workers)
{
    const std::string path = HostSettingsPath();
    if (path.empty())
        return std::nullopt;
    // Above what a delay line takes (2 s), or below nothing, is no hold-back of ours.
    const int ms =
        GetPrivateProfileIntA(kSection, HoldBackKey(size, workers).c_str(), -1, path.c_str());
    if (ms <= 0 || ms > 2000)
        return std::nullopt;
    return ms / 1000.0;
}

bool SaveHoldBack(FrameSize size, int workers, double seconds, std::string& error)
{
    const std::string key = HoldBackKey(size, workers);
    const long ms = std::lround(std::clamp(seconds, 0.001, 2.0) * 1000.0);
    return WriteKeys("the sound's hold-back", {{key.c_str(), std::to_string(ms)}}, error);
}

bool TakeFirstStart()
{
    const std::string path = HostSettingsPath();
    std::error_code ec;
    if (path.empty() || std::filesystem::exists(path, ec) || ec)
        return false;
    std::string error;
    SaveVolume(LoadVolume(100), error);  // not made: the help shows again next time, no harm
    return true;
}

}  // namespace lumor
