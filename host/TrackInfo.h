// What the frame window's title says about a track.
#pragma once

#include <string>

namespace lumor {

// "artist - title" from the file's tags, or the file name without its folder.
std::string TrackDisplayName(const std::string& path);

}  // namespace lumor
