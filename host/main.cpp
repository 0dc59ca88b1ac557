// lumor: the host shell. Chooses the command; each command reads its own options.
#include "host/Console.h"
#include "host/commands/BenchCommand.h"
#include "host/commands/CaptureCommand.h"
#include "host/commands/ConfigCommand.h"
#include "host/commands/DemoCommand.h"
#include "host/commands/DevicesCommand.h"
#include "host/commands/HeadlessCommand.h"
#include "host/commands/PlayCommand.h"
#include "host/commands/RenderCommand.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using lumor::Console;

struct CommandEntry {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* (*help)();
    const char* summary;
};

const CommandEntry kCommands[] = {
    {"play", &lumor::PlayCommand::Run, &lumor::PlayCommand::Help,
     "play files in a window with the visualization"},
    {"capture", &lumor::CaptureCommand::Run, &lumor::CaptureCommand::Help,
     "visualize live audio (by default what this computer plays)"},
    {"devices", &lumor::DevicesCommand::Run, &lumor::DevicesCommand::Help,
     "list the capture devices"},
    {"render", &lumor::RenderCommand::Run, &lumor::RenderCommand::Help,
     "render a song to an MP4 or PNG frames, offline"},
    {"demo", &lumor::DemoCommand::Run, &lumor::DemoCommand::Help,
     "render the built-in demo tune to out/demo.mp4 and out/demo.png"},
    {"config", &lumor::ConfigCommand::Run, &lumor::ConfigCommand::Help,
     "open the settings dialog"},
    {"bench", &lumor::BenchCommand::Run, &lumor::BenchCommand::Help,
     "measure the renderer"},
};

std::string MainHelp()
{
    std::string text =
        "usage: lumor COMMAND [options]\n"
        "       lumor FILE...                  (the same as lumor play FILE...)\n"
        "       lumor --headless --frames N    (a headless check of the plug-in)\n"
        "\n"
        "Commands:\n";
    for (const CommandEntry& command : kCommands) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-9s %s\n", command.name, command.summary);
        text += line;
    }
    text +=
        "\n"
        "'lumor COMMAND --help' tells more. Other options: --help, --version.\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() > 1 && args[0] == "help") {
            for (const CommandEntry& command : kCommands) {
                if (args[1] == command.name) {
                    Console::Print(command.help());
                    return lumor::kExitOk;
                }
            }
            return Console::Usage("", "no command '" + args[1] + "'");
        }
        Console::Print(MainHelp());
        return lumor::kExitOk;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        Console::Print("lumor " LUMOR_VERSION "\n");
        return lumor::kExitOk;
    }
    for (const std::string& arg : args) {
        if (arg == "--headless")
            return lumor::HeadlessCommand::Run(args);
    }
    for (const CommandEntry& command : kCommands) {
        if (args[0] == command.name)
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // Anything else that names a file is a playlist; a typo of a command is not.
    std::error_code ec;
    if (args[0][0] != '-' && std::filesystem::exists(args[0], ec))
        return lumor::PlayCommand::Run(args);
    if (args[0][0] == '-')
        return Console::Usage("", "unknown option " + args[0]);
    return Console::Usage("", "'" + args[0] + "' is neither a command nor a file");
}
