#include <lumor/SettingsLocation.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// An installed module is shared by every user of the machine (root included), so its
// folder is never a settings folder. Compared as files, not by spelling, so links and
// "lib/../lib" agree.
bool IsInstalledFolder(const std::string& dir)
{
    const std::string installed =
        g_hasInstalledOverride ? g_installedOverride : LUMOR_INSTALLED_MODULE_DIR;
    if (installed.empty())
        return false;
    struct stat a {};
    struct stat b {};
    return stat(dir.c_str(), &a) == 0 && stat(installed.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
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

void OverrideInstalledModuleFolder(const char* folder)
{
    g_hasInstalledOverride = folder != nullptr;
    g_installedOverride = folder != nullptr ? folder : "";
}

}  // namespace lw
