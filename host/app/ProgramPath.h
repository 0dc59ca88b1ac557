// Where this program's own file is, for starting it again and for finding what is
// installed beside it.
#pragma once

#include <filesystem>

namespace lumor {

// This program's file as the kernel names it, read once; empty when it cannot be read.
const std::filesystem::path& ProgramPath();

}  // namespace lumor
