/*
 * Runs a plug-in from a folder of its own, holding a copy of the module and of its settings, so
 * that values can change without touching the user's file. Create() comes first, since it fills
 * the paths that Set(), Read(), KeepChanges() and Load() work with; Remove() clears them. Read()
 * gives the snapshot that KeepChanges() later compares the private file with. Each folder name
 * carries its process's pid, and that pid and the lock file inside decide whether a leftover
 * folder may be deleted.
 */
#include "host/plugin/PrivatePlugin.h"

#include "host/app/OutputFolder.h"
#include "host/plugin/PluginHost.h"

#include <lumor/SettingsLocation.h>
#include <lumor/Win.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace lumor {
namespace {

constexpr const char* kLockName = ".owner";
constexpr const char* kSection = LUMOR_SETTINGS_SECTION;
constexpr const char* kKeys[] = LUMOR_SETTING_KEYS;

// A folder "PID-XXXXXX" whose owner is gone: no such process, and its lock is free
// (a pid seen from another pid namespace may be alive there, but then it holds the lock).
bool IsAbandoned(const std::string& base, const char* name)
{
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(name, &end, 10);
    // "4711-a1B2c3" passes: a positive pid, a dash and the six characters mkdtemp() filled in.
    // Entries such as "." and ".." have no leading number and are left alone.
    if (end == name || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0 || errno != 0)
        return false;
    // Signal 0 sends nothing and just tests the pid. ESRCH alone means no such process; EPERM
    // means it runs under another user, so the folder stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return false;
    const std::string lock = base + "/" + name + "/" + kLockName;
    int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;  // killed before it took the lock
    // A lock that can be taken has no holder. LOCK_NB keeps this from waiting on a live owner, and
    // the close below gives the lock up again.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

void RemoveAbandoned(const std::string& base)
{
    DIR* folder = opendir(base.c_str());
    if (!folder)
        return;
    // Names are gathered first and deleted after closedir(), so that the folder does not change
    // while readdir() walks it.
    std::vector<std::string> abandoned;
    while (const dirent* entry = readdir(folder)) {
        if (IsAbandoned(base, entry->d_name))
            abandoned.push_back(base + "/" + entry->d_name);
    }
    closedir(folder);
    std::error_code ec;
    for (const std::string& path : abandoned)
        fs::remove_all(path, ec);
}

}  // namespace

PrivatePlugin::~PrivatePlugin()
{
    Remove();
}

std::string PrivatePlugin::UserSettingsPath(const std::string& pluginPath)
{
    return lw::SettingsFilePath(pluginPath, LUMOR_SETTINGS_FILE_NAME);
}

std::string PrivatePlugin::RuntimeFolder(std::string& error)
{
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        base = std::string(runtime) + "/lumor";
    } else {
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        base = ((ec ? fs::path("/tmp") : temp) / ("lumor-" + std::to_string(getuid()))).string();
    }
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the folder " + base + ": " + ErrorText(errno);
        return {};
    }
    // In a shared temporary folder another user could have made it first.
    struct stat info {};
    // lstat() looks at the entry itself, so a symbolic link fails S_ISDIR even when it leads to a
    // proper folder. Mode 0755 passes; 0775 does not, as the group could write.
    if (lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "cannot use the folder " + base + ": it is not a private folder of this user";
        return {};
    }
    return base;
}

bool PrivatePlugin::Create(const std::string& pluginPath, std::string& error,
                           const std::string& settingsFrom)
{
    Remove();
    if (!PluginHost::CheckFile(pluginPath, error))
        return false;
    const std::string base = RuntimeFolder(error);
    if (base.empty())
        return false;
    RemoveAbandoned(base);
    std::string pattern = base + "/" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder in " + base + ": " + ErrorText(errno);
        return false;
    }
    // Set as soon as the folder exists, since Remove() goes by folder_ and the failure paths below
    // rely on it.
    folder_ = pattern;
    // Kept open until Remove(), because closing it frees the lock. O_CLOEXEC keeps a program
    // executed from here from inheriting the descriptor and holding the lock on.
    lockFd_ = open((folder_ + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0)
        flock(lockFd_, LOCK_EX | LOCK_NB);
    userPluginPath_ = pluginPath;
    std::error_code ec;
    fs::path target = fs::path(folder_) / fs::path(pluginPath).filename();
    fs::copy_file(pluginPath, target, ec);
    if (ec) {
        error = "cannot copy " + pluginPath + " to a temporary folder: " + ec.message();
        Remove();
        return false;
    }
    pluginPath_ = target.string();
    settingsPath_ = (fs::path(folder_) / LUMOR_SETTINGS_FILE_NAME).string();
    const std::string user = settingsFrom.empty() ? UserSettingsPath(pluginPath) : settingsFrom;
    // Having no settings file is no error: settingsPath_ then names a file that does not exist
    // yet.
    if (fs::is_regular_file(user, ec)) {
        fs::copy_file(user, settingsPath_, ec);
        if (ec) {
            error = "cannot copy the settings " + user + ": " + ec.message();
            Remove();
            return false;
        }
        // The copy must be ours to change even when the user's file is read-only.
        fs::permissions(settingsPath_, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add, ec);
    }
    return true;
}

bool PrivatePlugin::Set(const char* key, int value, std::string& error)
{
    std::string text = std::to_string(value);
    if (!WritePrivateProfileStringA(kSection, key, text.c_str(), settingsPath_.c_str())) {
        error = "cannot write the private settings " + settingsPath_;
        return false;
    }
    return true;
}

PrivatePlugin::Values PrivatePlugin::Read() const
{
    Values values;
    for (const char* key : kKeys) {
        char text[64] = {};
        GetPrivateProfileStringA(kSection, key, "", text, sizeof text, settingsPath_.c_str());
        values[key] = text;
    }
    return values;
}

bool PrivatePlugin::KeepChanges(const Values& before, std::string& error) const
{
    const Values after = Read();
    const std::string user = UserSettingsPath(userPluginPath_);
    for (const auto& [key, value] : after) {
        const auto was = before.find(key);
        // An empty value stands for a missing key, so a key gone from the private file leaves the
        // user's value alone. A key absent from `before` counts as changed.
        if (value.empty() || (was != before.end() && was->second == value))
            continue;
        if (!WritePrivateProfileStringA(kSection, key.c_str(), value.c_str(), user.c_str())) {
            error = "cannot keep the settings in " + user;
            return false;
        }
    }
    return true;
}

void RemoveAbandonedPluginCopies()
{
    std::string error;
    const std::string base = PrivatePlugin::RuntimeFolder(error);
    if (!base.empty())
        RemoveAbandoned(base);
}

bool PrivatePlugin::Load(PluginHost& host, std::string& error) const
{
    if (host.Load(pluginPath_, error))
        return true;
    // The search goes on behind the inserted path, so a user path that contained the private one
    // would not be replaced over and over.
    for (size_t at = error.find(pluginPath_); at != std::string::npos;
         at = error.find(pluginPath_, at + userPluginPath_.size()))
        error.replace(at, pluginPath_.size(), userPluginPath_);
    return false;
}

void PrivatePlugin::Remove()
{
    // folder_ tells whether there is anything to remove, so the destructor does nothing after an
    // explicit Remove().
    if (folder_.empty())
        return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    if (lockFd_ >= 0)
        close(lockFd_);
    lockFd_ = -1;
    folder_.clear();
    userPluginPath_.clear();
    pluginPath_.clear();
    settingsPath_.clear();
}

}  // namespace lumor
