/*
 * Prints the name of each capture device on its own line, or fails when there is none. The command
 * takes no options besides help, so it checks its arguments directly.
 */
#include "host/commands/DevicesCommand.h"

#include "host/Console.h"
#include "host/audio/AudioCapture.h"

namespace lumor {

const char* DevicesCommand::Help()
{
    return "usage: lumor devices\n"
           "\n"
           "Lists the audio capture devices, one name a line, for 'lumor capture --device'.\n";
}

int DevicesCommand::Run(const std::vector<std::string>& args)
{
    // The body returns in either case, so the first argument alone decides: help or a usage error.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            Console::Print(Help());
            return kExitOk;
        }
        return Console::Usage("devices", "unknown argument " + arg);
    }
    std::vector<std::string> devices = AudioCapture::ListDevices();
    if (devices.empty())
        return Console::Fail("no audio capture devices found");
    for (const std::string& device : devices)
        Console::Print(device + "\n");
    return kExitOk;
}

}  // namespace lumor
