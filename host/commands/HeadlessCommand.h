// `lumor --headless --frames N`: the plug-in's whole callback sequence with no display,
// on the synthetic spectrum.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class HeadlessCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
