// `lumor bench`: frame rate and update cost of the field by shape, size and draw path.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class BenchCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
