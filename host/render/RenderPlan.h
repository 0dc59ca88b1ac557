// A farm's plan of a render: its frames cut into parts that begin on the video's runs,
// as `lumor plan` prints it, in lines or as one JSON object.
#pragma once

#include "host/app/FrameRange.h"
#include "host/render/RenderRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumor {

struct RenderPlan {
    int fps = 60;
    FrameRange frames;
    int64_t runFrames = 0;
    std::vector<FrameRange> parts;

    // `parts` parts of about equal length, or parts of `seconds` each.
    static RenderPlan Of(FrameRange frames, int fps, std::optional<int64_t> parts,
                         std::optional<double> seconds);
    // A line a part: "INDEX A:B START END", its times in seconds.
    std::string Text() const;
    std::string Json() const;
};

// Prints the plan of a render of `audioPath` (empty: the demo tune) as `span` picks its
// frames, in lines or as JSON; the exit code, after the one line of a failure.
int PrintPlan(const std::string& audioPath, const RenderRange& span, std::optional<int64_t> parts,
              std::optional<double> seconds, bool json);

}  // namespace lumor
