#include "host/Console.h"
#include "host/audio/AudioCapture.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

namespace lumor {

const char* const kDevicesHelp =
    "usage: lumor devices\n"
    "\n"
    "Lists the audio capture devices, one name a line, for 'lumor capture --device'.\n";

int Devices(Invocation& call)
{
    if (auto exit = call.ReadOptions([](HostOptions&) { return false; }))
        return *exit;
    std::vector<std::string> devices = AudioCapture::ListDevices();
    if (devices.empty())
        return Fail("no audio capture devices found");
    for (const std::string& device : devices)
        Print(device + "\n");
    return kExitOk;
}

}  // namespace lumor
