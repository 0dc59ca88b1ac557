// `lumor join`: segments rendered anywhere joined into one video with their song's sound,
// once every part is known whole and the song known the one they were drawn from.
#pragma once

#include "host/app/FrameRange.h"
#include "host/video/VideoFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace lumor {

struct JoinRequest {
    std::vector<std::string> parts;
    std::string output;
    std::string songPath;  // empty: the song the parts name, or the demo tune
    std::optional<FrameRange> whole;
    bool noClobber = false;
    VideoFormat format;  // its container and audio bit rate checked
};

// The exit code, after the one line of a failure.
int JoinSegments(JoinRequest request);

}  // namespace lumor
