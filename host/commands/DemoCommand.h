// `lumor demo`: the built-in tune rendered to a video and a contact sheet, or played.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class DemoCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
