// A copy of the plug-in in a temporary folder of its own, beside a copy of the user's
// settings file with some values replaced. The plug-in reads its settings from beside
// its module, so this runs it with other settings while the user's file stays as it is.
//
// The folders live in one per-user runtime folder ($XDG_RUNTIME_DIR/lumor/, else
// lumor-UID/ in the temporary folder), each named after its owner's pid and locked by
// it while it runs, so the folders a killed lumor left are removed by the next one.
#pragma once

#include <lumor/SettingsFile.h>

#include <map>
#include <string>

namespace lumor {

class PluginHost;

class PrivatePlugin {
public:
    PrivatePlugin() = default;
    ~PrivatePlugin();
    PrivatePlugin(const PrivatePlugin&) = delete;
    PrivatePlugin& operator=(const PrivatePlugin&) = delete;

    // Makes the folder, copies the module and, when there is one, the user's settings, or
    // those of `settingsFrom` when it is given (a snapshot that a render's parts share).
    bool Create(const std::string& pluginPath, std::string& error,
                const std::string& settingsFrom = {});
    // Writes one value into the private settings file.
    bool Set(const char* key, int value, std::string& error);
    // The private file's values of the plug-in's keys (missing ones empty), to tell later
    // what the settings dialog changed.
    using Values = std::map<std::string, std::string>;
    Values Read() const;
    // Writes each value that differs from `before` into the user's own settings file: what
    // the dialog changed is kept, what the run chose for itself (a size, a shape) is not.
    bool KeepChanges(const Values& before, std::string& error) const;
    // Loads the copy into `host`; an error names the user's file, never the copy.
    bool Load(PluginHost& host, std::string& error) const;
    // Removes the folder (also done by the destructor).
    void Remove();

    const std::string& PluginPath() const { return pluginPath_; }
    const std::string& SettingsPath() const { return settingsPath_; }

    // Where the plug-in at `pluginPath` keeps its settings (lw::SettingsFilePath).
    static std::string UserSettingsPath(const std::string& pluginPath);
    // The per-user folder the copies are made in; empty (with `error`) when it cannot
    // be made or is not safely the user's own.
    static std::string RuntimeFolder(std::string& error);

private:
    std::string userPluginPath_;
    std::string folder_;
    int lockFd_ = -1;
    std::string pluginPath_;
    std::string settingsPath_;
};

// Removes the copies in the runtime folder whose owners are gone: a killed process's,
// which the next Create() would remove anyway, at once.
void RemoveAbandonedPluginCopies();

}  // namespace lumor
