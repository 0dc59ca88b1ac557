// `lumor config`: the plug-in's settings dialog on its own.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class ConfigCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
