#include "host/app/Console.h"
#include "host/plugin/PluginHost.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

namespace lumor {

const char* const kConfigHelp =
    "usage: lumor config [--plugin PATH]\n"
    "\n"
    "Opens the plug-in's settings dialog and returns when it closes; the settings\n"
    "are saved then.\n"
    "\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Config(Invocation& call)
{
    if (auto exit = call.ReadOptions([](HostOptions&) { return false; }))
        return *exit;
    // Without one the dialog would end at once, and the plug-in save what it never showed.
    if (!HasDisplay())
        return Fail("the settings dialog needs a display (DISPLAY or WAYLAND_DISPLAY)");
    PluginHost host;
    if (!call.Load(host))
        return kExitFailure;
    if (host.Config() < 0)
        return Fail("the settings dialog could not be opened");
    return kExitOk;
}

}  // namespace lumor
