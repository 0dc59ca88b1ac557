/*
 * Prints the audio capture devices one a line, with the sound server's own name in a second column
 * where there is one. The list is walked twice, first to find the widest name and then to pad each
 * line to it.
 */
#include "host/app/Console.h"
#include "host/app/ShownText.h"
#include "host/audio/AudioCapture.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

#include <algorithm>

namespace lumor {
namespace {

// Columns line up on screen: count characters, not the bytes of UTF-8.
size_t Width(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is C3 A9, two bytes,
    // and counts as one.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

const char* const kDevicesHelp =
    "usage: lumor devices\n"
    "\n"
    "Lists the audio capture devices, one a line, for 'lumor capture --device': the\n"
    "device's name and, beside it where the sound server tells it, the server's own\n"
    "name for it. Either name, or a unique beginning of one in any case, chooses it.\n";

int Devices(Invocation& call)
{
    if (auto exit = call.ReadOptions([](HostOptions&) { return false; }))
        return *exit;
    const std::vector<AudioCapture::Device> devices = AudioCapture::ListDevices();
    if (devices.empty())
        return Fail("no audio capture devices found");
    size_t width = 0;
    for (const AudioCapture::Device& device : devices)
        width = std::max(width, Width(device.name));
    // The widest name bounds the others, so the padding is at least two spaces: with a width of
    // 10, a name of 4 characters gets 8.
    for (const AudioCapture::Device& device : devices) {
        std::string line = device.name;
        if (!device.serverName.empty())
            line += std::string(width - Width(device.name) + 2, ' ') + device.serverName;
        Print(Escaped(line) + "\n");
    }
    return kExitOk;
}

}  // namespace lumor
