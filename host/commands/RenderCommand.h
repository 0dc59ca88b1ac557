// `lumor render`: a song (or the demo tune) to an MP4 or a PNG sequence, headless and
// reproducible.
#pragma once

#include <string>
#include <vector>

namespace lumor {

class RenderCommand {
public:
    static int Run(const std::vector<std::string>& args);
    static const char* Help();
};

}  // namespace lumor
