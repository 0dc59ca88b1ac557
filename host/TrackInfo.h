// What the frame window's title says about a track.
#pragma once

#include <string>

namespace lumor {

class TrackInfo {
public:
    // "artist - title" from the file's tags, or the file name without its folder.
    static std::string DisplayName(const std::string& path);
};

}  // namespace lumor
