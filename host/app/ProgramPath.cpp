#include "host/app/ProgramPath.h"

namespace lumor {

const std::filesystem::path& ProgramPath()
{
    // Read before anything could replace the file, and the same for every caller.
    static const std::filesystem::path path = [] {
        std::error_code ec;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : self;
    }();
    return path;
}

}  // namespace lumor
