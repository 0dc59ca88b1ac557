// Where a module keeps its settings file. The plug-in and the host both ask here, so
// the file a dialog saves is the file a later run reads.
#pragma once

#include <cstddef>
#include <string>

namespace lw {

// The longest settings path a Win32 caller's buffer holds, its NUL included.
constexpr size_t kMaxSettingsPath = 260;

// The settings file `fileName` of the module at `moduleFile`:
// - beside the module, when its folder is writable, is not the folder the build installs
//   modules into, and the path fits kMaxSettingsPath;
// - otherwise in UserSettingsFolder(), made when missing;
// - the module's folder when no per-user folder can be named or made, and the bare
//   `fileName` (the current folder) when the module's name has no folder or nothing fits.
// The result always fits kMaxSettingsPath.
std::string SettingsFilePath(const std::string& moduleFile, const std::string& fileName);

// $XDG_CONFIG_HOME/lumor/ (a relative value is ignored), else ~/.config/lumor/; ends in
// '/'. Empty when neither can be named.
std::string UserSettingsFolder();

// Tests only: stands in for the install folder of modules (null: the build's own).
void OverrideInstalledModuleFolder(const char* folder);

}  // namespace lw
