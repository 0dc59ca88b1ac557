/*
 * Copies a plug-in and the user's settings for it into a new temporary folder, so that settings
 * can be changed without touching the user's own. Create comes first, Set then writes to the
 * private settings, and Remove, also called by the destructor, deletes the folder. A non-empty
 * folder_ means there is a folder to delete.
 */
#include "host/PrivatePlugin.h"

#include "host/PluginHost.h"

#include <lumor/SettingsLocation.h>
#include <lumor/Win.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {

PrivatePlugin::~PrivatePlugin()
{
    Remove();
}

std::string PrivatePlugin::UserSettingsPath(const std::string& pluginPath)
{
    return lw::SettingsFilePath(pluginPath, kSettingsName);
}

bool PrivatePlugin::Create(const std::string& pluginPath, std::string& error)
{
    Remove();
    if (!PluginHost::CheckFile(pluginPath, error))
        return false;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    std::string pattern = (temp / "lumor-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it can change.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder in " + temp.string();
        return false;
    }
    // Set before the copying starts, so that Remove can delete the folder when a later step fails.
    folder_ = pattern;
    fs::path target = fs::path(folder_) / fs::path(pluginPath).filename();
    fs::copy_file(pluginPath, target, ec);
    if (ec) {
        error = "cannot copy " + pluginPath + " to a temporary folder: " + ec.message();
        Remove();
        return false;
    }
    pluginPath_ = target.string();
    settingsPath_ = (fs::path(folder_) / kSettingsName).string();
    std::string user = UserSettingsPath(pluginPath);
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

void PrivatePlugin::Remove()
{
    if (folder_.empty())
        return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    folder_.clear();
    pluginPath_.clear();
    settingsPath_.clear();
}

}  // namespace lumor
