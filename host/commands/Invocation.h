// What every command shares: its name and help for messages, the options all of them
// take (--help, --plugin) and the loading of the plug-in, so each command reads only
// its own options.
#pragma once

#include "host/app/HostOptions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumor {

class PluginHost;

class Invocation {
public:
    // `name` is empty for the headless check, whose messages point to 'lumor --help'.
    Invocation(std::string name, const char* help, bool takesPlugin, std::vector<std::string> args);

    // Reads every argument: --help and --plugin here, the others through `own`, which
    // takes the argument and returns true when it is one of the command's. Returns an
    // exit code when the command ends here: 0 after --help, 2 after a usage error
    // (its one line printed).
    std::optional<int> ReadOptions(const std::function<bool(HostOptions&)>& own);

    // "lumor NAME: line (see 'lumor NAME --help')"; returns the usage exit code.
    int Usage(const std::string& line) const;
    // The arguments as given.
    const std::vector<std::string>& Args() const { return options_.Args(); }
    // The plug-in named by --plugin, or the default one.
    const std::string& PluginPath() const { return pluginPath_; }
    // Loads the plug-in into `host`; false after its one line is printed.
    bool Load(PluginHost& host) const;

private:
    std::string name_;
    const char* help_;
    bool takesPlugin_;
    HostOptions options_;
    std::string pluginPath_;
};

// A display to open windows on: not the offscreen or dummy video of headless runs.
bool HasDisplay();
// Whether a visualization's window has somewhere to go: a display, or the offscreen
// driver that SDL_VIDEODRIVER names on purpose for a run nobody watches.
bool HasWindowTarget();

}  // namespace lumor
