#pragma once

#include <string>
#include <vector>

namespace lumor {

// The sound server's capture sources, read straight from the server: SDL shows only
// their descriptions, while users and their tools know them by the server's own names.
// libpulse is loaded and the server asked only when a listing is asked for.
class PulseSources {
public:
    struct Source {
        // The server's, e.g. "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor".
        std::string name;
        // What SDL names the device, e.g. "Monitor of Built-in Audio".
        std::string description;
    };

    // The sources in the server's order; empty when there is no server, no libpulse, or
    // the server does not answer within `timeoutMs`. Never starts a server.
    static std::vector<Source> List(int timeoutMs = 2000);
};

}  // namespace lumor
