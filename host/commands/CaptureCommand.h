// `lumor capture`: live audio (by default what the default output plays).
#pragma once

#include <string>
#include <vector>

namespace lumor {

class CaptureCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
