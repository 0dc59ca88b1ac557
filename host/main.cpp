// lumor: the host shell. Chooses the command; each command reads its own options.
#include "host/app/ChildProcess.h"
#include "host/app/Console.h"
#include "host/commands/Commands.h"
#include "host/app/Interruption.h"
#include "host/commands/Invocation.h"
#include "host/play/PlayWorkers.h"

#include <langinfo.h>
#include <malloc.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace lumor {
namespace {

struct CommandEntry {
    const char* name;
    int (*run)(Invocation&);
    const char* const* help;
    bool takesPlugin;
    const char* summary;
};

const CommandEntry kCommands[] = {
    {"play", &Play, &kPlayHelp, true, "play files in a window with the visualization"},
    {"capture", &Capture, &kCaptureHelp, true,
     "visualize live audio (by default what this computer plays)"},
    {"devices", &Devices, &kDevicesHelp, false, "list the capture devices"},
    {"render", &Render, &kRenderHelp, true, "render a song to a video or PNG frames, offline"},
    {"plan", &Plan, &kPlanHelp, false, "split a render into parts for a render farm"},
    {"join", &Join, &kJoinHelp, false, "join video parts rendered with render --segment"},
    {"demo", &Demo, &kDemoHelp, true,
     "render the built-in demo tune to out/demo.mp4 and out/demo.png"},
    {"config", &Config, &kConfigHelp, true, "open the settings dialog"},
    {"bench", &Bench, &kBenchHelp, true, "measure the renderer"},
};
const CommandEntry kHeadless = {"", &Headless, &kHeadlessHelp, true, ""};

const CommandEntry* FindCommand(const std::string& name)
{
    for (const CommandEntry& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

int RunCommand(const CommandEntry& command, std::vector<std::string> args)
{
    CatchInterrupts();
    Invocation call(command.name, *command.help, command.takesPlugin, std::move(args));
    return GuardCommand([&] { return command.run(call); });
}

std::string MainHelp()
{
    std::string text = "usage: lumor COMMAND [options]\n"
                       "       lumor FILE...                  (the same as lumor play FILE...)\n"
                       "       lumor --headless --frames N    (a headless check of the plug-in)\n"
                       "\n"
                       "Commands:\n";
    for (const CommandEntry& command : kCommands) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-9s %s\n", command.name, command.summary);
        text += line;
    }
    text += "\n"
            "'lumor COMMAND --help' tells more. Other options: --help, --version.\n";
    return text;
}

int Main(std::vector<std::string> args)
{
    // A play worker is started with no arguments and a channel, where its role comes.
    if (args.empty()) {
        if (const int channel = ChildProcess::TakeParentChannel(); channel >= 0)
            return RunPlayWorker(channel);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() > 1 && args[0] == "help") {
            if (const CommandEntry* command = FindCommand(args[1])) {
                Print(*command->help);
                return kExitOk;
            }
            return Usage("", "no command '" + args[1] + "'");
        }
        Print(MainHelp());
        return kExitOk;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        Print("lumor " LUMOR_VERSION "\n");
        return kExitOk;
    }
    for (const std::string& arg : args) {
        if (arg == "--headless")
            return RunCommand(kHeadless, std::move(args));
    }
    if (const CommandEntry* command = FindCommand(args[0]))
        return RunCommand(*command, std::vector<std::string>(args.begin() + 1, args.end()));
    // Anything else that names a file is a playlist; a typo of a command is not.
    std::error_code ec;
    if (args[0][0] != '-' && std::filesystem::exists(args[0], ec))
        return RunCommand(*FindCommand("play"), std::move(args));
    if (args[0][0] == '-')
        return Usage("", "unknown option " + args[0]);
    return Usage("", "'" + args[0] + "' is neither a command nor a file");
}

}  // namespace
}  // namespace lumor

int main(int argc, char** argv)
{
    // The software renderer allocates and frees buffers of many megabytes every frame.
    // By default glibc maps each afresh and hands it back, and the page faults of the next
    // frame cost about a quarter of it; these keep the memory in the heap instead.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    // Tags and file names are UTF-8, and the display takes a window title as UTF-8 only
    // in a UTF-8 locale: in the C locale the title keeps its first text.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    return lumor::Main(std::vector<std::string>(argv + 1, argv + argc));
}
