/*
 * Walks a command's arguments once, taking the shared options itself and offering the rest to the
 * command, then turns the outcome into an exit code or leave to go on. The plug-in path settled by
 * that walk is what Load() uses, so ReadOptions() has to come first. The two display tests tell
 * commands whether a window can open.
 */
#include "host/commands/Invocation.h"

#include "host/app/Console.h"
#include "host/plugin/PluginHost.h"

#include <lumor/WinHooks.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace lumor {

Invocation::Invocation(std::string name, const char* help, bool takesPlugin,
                       std::vector<std::string> args)
    : name_(std::move(name)), help_(help), takesPlugin_(takesPlugin), options_(std::move(args))
{}

std::optional<int> Invocation::ReadOptions(const std::function<bool(HostOptions&)>& own)
{
    // The first failure or --help ends the walk: `--bad --help` is a usage error, `--help --bad`
    // prints the help.
    while (!options_.Done() && !options_.Failed()) {
        if (options_.Is("--help", "-h")) {
            Print(help_);
            return kExitOk;
        }
        if (takesPlugin_ && options_.Is("--plugin")) {
            options_.Value(pluginPath_);
            continue;
        }
        // A true answer must mean that the argument was consumed, or the loop would meet it again.
        if (own(options_))
            continue;
        options_.Fail((options_.IsOptionLike() ? "unknown option " : "unknown argument ") +
                      options_.Peek());
    }
    if (options_.Failed())
        return Usage(options_.Error());
    // Filled in after the walk, so a --plugin anywhere on the line wins.
    if (takesPlugin_ && pluginPath_.empty())
        pluginPath_ = PluginHost::DefaultPluginPath();
    return std::nullopt;
}

int Invocation::Usage(const std::string& line) const
{
    return lumor::Usage(name_, line);
}

bool Invocation::Load(PluginHost& host) const
{
    std::string error;
    if (host.Load(pluginPath_, error))
        return true;
    Fail(error);
    return false;
}

bool HasWindowTarget()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // HasDisplay() says no to the offscreen driver, so it is let in here by name.
    return HasDisplay() || (driver && std::string_view(driver) == "offscreen");
}

bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
        return false;
    // A variable that is set but empty counts as unset.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && value[0];
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        return false;
    // SDL falls back to its offscreen driver when the display named cannot be reached.
    return lw::ScreenCount() > 0 && !lw::IsHeadless();
}

}  // namespace lumor
