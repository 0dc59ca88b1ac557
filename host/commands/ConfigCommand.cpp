/*
 * Opens the plug-in's settings dialog without starting a visualization. The options are read in
 * full before the plug-in is loaded, and the exit code tells whether the dialog could be opened.
 */
#include "host/commands/ConfigCommand.h"

#include "host/Console.h"
#include "host/HostOptions.h"
#include "host/PluginHost.h"

namespace lumor {

const char* ConfigCommand::Help()
{
    return "usage: lumor config [--plugin PATH]\n"
           "\n"
           "Opens the plug-in's settings dialog and returns when it closes; the settings\n"
           "are saved then.\n"
           "\n"
           "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";
}

int ConfigCommand::Run(const std::vector<std::string>& args)
{
    HostOptions options(args);
    std::string pluginPath;
    while (!options.Done() && !options.Failed()) {
        // Help wins over whatever follows it, but a bad argument before it has already ended the
        // loop.
        if (options.Is("--help", "-h")) {
            Console::Print(Help());
            return kExitOk;
        } else if (options.Is("--plugin")) {
            options.Value(pluginPath);
        } else {
            options.Fail("unknown argument " + options.Peek());
        }
    }
    if (options.Failed())
        return Console::Usage("config", options.Error());
    // An empty path, whether left out or given as such, means the default plug-in.
    if (pluginPath.empty())
        pluginPath = PluginHost::DefaultPluginPath();

    PluginHost host;
    std::string error;
    if (!host.Load(pluginPath, error))
        return Console::Fail(error);
    // Only a negative result counts as failure; zero and above end the command normally.
    if (host.Config() < 0)
        return Console::Fail("the settings dialog could not be opened");
    return kExitOk;
}

}  // namespace lumor
