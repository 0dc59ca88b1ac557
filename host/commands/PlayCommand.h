// `lumor play FILE...`: the playlist in a window with the plug-in drawing.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class PlayCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
