// `lumor devices`: the capture devices `lumor capture --device` accepts.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class DevicesCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
