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
//   modules into nor a package prefix's (IsPackagePrefixFolder), and the path fits
//   kMaxSettingsPath;
// - otherwise in UserSettingsFolder(), made when missing;
// - the module's folder when no per-user folder can be named or made, and the bare
//   `fileName` (the current folder) when the module's name has no folder or nothing fits.
// The result always fits kMaxSettingsPath.
std::string SettingsFilePath(const std::string& moduleFile, const std::string& fileName);

// $XDG_CONFIG_HOME/lumor/ (a relative value is ignored), else ~/.config/lumor/; ends in
// '/'. Empty when neither can be named.
std::string UserSettingsFolder();

// Whether `folder`, a canonical absolute path, is where a package installs modules in the
// system's or a package's prefix: lib/lumor (or lib64/, lib32/, lib/MULTIARCH/) under
// /usr, /usr/local, /opt, /opt/NAME or `localPrefix` (the user's canonical ~/.local;
// empty for none). A build folder, or any other, is not.
bool IsPackagePrefixFolder(const std::string& folder, const std::string& localPrefix);

// Tests only: stands in for the install folder of modules (null: the build's own).
void OverrideInstalledModuleFolder(const char* folder);

}  // namespace lw
