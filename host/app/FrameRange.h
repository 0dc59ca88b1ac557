#pragma once

#include <cstdint>
#include <string>

namespace lumor {

// Half-open [first, last) frame numbers, 0-based.
struct FrameRange {
    int64_t first = 0;
    int64_t last = 0;
};

// "A:B", as --frames takes it.
inline std::string RangeText(FrameRange range)
{
    return std::to_string(range.first) + ":" + std::to_string(range.last);
}

}  // namespace lumor
