// Internal to lumor_win: the file list behind an HDROP.
#pragma once

#include <lumor/Win.h>

#include <string>
#include <vector>

namespace lw {

class DropList {
public:
    static HDROP Create(std::vector<std::string> files);
    // nullptr for a handle that is not a live drop.
    static DropList* Find(HDROP drop);
    static void Free(HDROP drop);

    std::vector<std::string> files;
};

}  // namespace lw
