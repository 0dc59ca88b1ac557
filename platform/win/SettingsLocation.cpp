#include <lumor/SettingsLocation.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#ifndef LUMOR_INSTALLED_MODULE_DIR
#define LUMOR_INSTALLED_MODULE_DIR ""
#endif

namespace lw {

namespace {

std::string g_installedOverride;
bool g_hasInstalledOverride = false;

// Makes every folder of `dir` (ending in '/'); true when it then exists.
bool MakeFolders(const std::string& dir)
{
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// An installed module is shared by every user of the machine (root included), so its
// folder is never a settings folder. Compared as files, not by spelling, so links and
// "lib/../lib" agree.
bool IsInstalledFolder(const std::string& dir)
{
    const std::string installed =
        g_hasInstalledOverride ? g_installedOverride : LUMOR_INSTALLED_MODULE_DIR;
    struct stat a {};
    struct stat b {};
    if (!installed.empty() && stat(dir.c_str(), &a) == 0 && stat(installed.c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;
    const char* home = std::getenv("HOME");
    const std::string local =
        home != nullptr && home[0] == '/' ? Canonical(std::string(home) + "/.local") : "";
    const std::string canonical = Canonical(dir);
    return !canonical.empty() && IsPackagePrefixFolder(canonical, local);
}

bool Fits(const std::string& path)
{
    return path.size() + 1 <= kMaxSettingsPath;
}

}  // namespace

std::string UserSettingsFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG says a relative value is to be ignored.
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/lumor/";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/lumor/";
    return {};
}

std::string SettingsFilePath(const std::string& moduleFile, const std::string& fileName)
{
    const size_t slash = moduleFile.rfind('/');
    if (slash == std::string::npos)
        return fileName;
    const std::string dir = moduleFile.substr(0, slash + 1);
    const std::string beside = dir + fileName;
    const bool writable = access(dir.c_str(), W_OK) == 0;
    if (writable && Fits(beside) && !IsInstalledFolder(dir))
        return beside;
    const std::string user = UserSettingsFolder();
    if (!user.empty() && Fits(user + fileName) && MakeFolders(user))
        return user + fileName;
    return Fits(beside) ? beside : fileName;
}

bool IsPackagePrefixFolder(const std::string& folder, const std::string& localPrefix)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < folder.size();) {
        const size_t end = std::min(folder.find('/', at), folder.size());
        if (end > at)
            parts.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    // The module's own folder in a library folder: lib/lumor, lib64/lumor, lib32/lumor, or
    // lib/MULTIARCH/lumor; what stands before them is the prefix.
    if (folder.empty() || folder[0] != '/' || parts.size() < 2 || parts.back() != "lumor")
        return false;
    size_t lib = parts.size() - 2;
    if (parts[lib] != "lib" && parts[lib] != "lib64" && parts[lib] != "lib32") {
        if (lib == 0 || parts[lib - 1] != "lib")
            return false;
        --lib;
    }
    std::string prefix;
    for (size_t i = 0; i < lib; ++i)
        prefix += "/" + parts[i];
    // /opt/NAME is the prefix of one package of its own.
    const bool opt = lib >= 1 && lib <= 2 && parts[0] == "opt";
    return prefix == "/usr" || prefix == "/usr/local" || opt ||
           (!localPrefix.empty() && prefix == localPrefix);
}

void OverrideInstalledModuleFolder(const char* folder)
{
    g_hasInstalledOverride = folder != nullptr;
    g_installedOverride = folder != nullptr ? folder : "";
}

}  // namespace lw
