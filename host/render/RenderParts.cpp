/*
 * Cuts a half-open frame range into consecutive parts, without gaps or overlaps. Inner boundaries
 * lie a whole number of align or unit frames from range.first, not from frame 0, and only the end
 * of the range may fall elsewhere. An empty range gives no parts.
 */
#include "host/render/RenderParts.h"

#include <algorithm>

namespace lumor {

std::vector<FrameRange> SplitRange(FrameRange range, int jobs, int64_t align)
{
    // Even parts, each end moved to the nearest boundary.
    align = std::max<int64_t>(1, align);
    const int64_t length = range.last - range.first;
    std::vector<FrameRange> parts;
    int64_t begin = range.first;
    for (int64_t i = 1; i <= jobs && begin < range.last; ++i) {
        // 50 frames for 4 jobs at align 30: the even ends 12, 25, 37 and 50 become 0, 30, 30 and
        // 50, so two parts are empty and dropped, leaving 0-30 and 30-50.
        const int64_t even = length * i / jobs;
        const int64_t end =
            i == jobs ? range.last
                      : range.first + std::min(length, (even + align / 2) / align * align);
        if (end > begin) {
            parts.push_back({begin, end});
            begin = end;
        }
    }
    return parts;
}

std::vector<FrameRange> QueueParts(FrameRange range, int jobs, int64_t unit)
{
    unit = std::max<int64_t>(1, unit);
    jobs = std::max(1, jobs);
    const int64_t units = (range.last - range.first + unit - 1) / unit;
    auto boundary = [&](int64_t units) { return std::min(range.last, range.first + units * unit); };
    std::vector<FrameRange> parts;
    int64_t single = 0;  // units before this one go in the long parts
    // Past this limit more than `jobs` units remain for the long parts, so none is empty. 10 units
    // for 3 workers give long parts of 2, 2 and 3 units, then 3 single ones.
    if (units > 2 * int64_t{jobs}) {
        single = units - jobs;
        for (int i = 0; i < jobs; ++i)
            parts.push_back({boundary(single * i / jobs), boundary(single * (i + 1) / jobs)});
    }
    for (int64_t i = single; i < units; ++i)
        parts.push_back({boundary(i), boundary(i + 1)});
    return parts;
}

int64_t QueueUnit(FrameRange range, int jobs, int fps, bool toVideo)
{
    const int64_t run = VideoRunFrames(fps);
    if (toVideo)
        return run;
    const int64_t each = (range.last - range.first + jobs - 1) / std::max(1, jobs);
    return std::clamp<int64_t>(each, 1, run);
}

std::vector<FrameRange> SplitRangeEvery(FrameRange range, int64_t partFrames, int64_t align)
{
    align = std::max<int64_t>(1, align);
    // At align 30, 100 frames become 90 and 10 become 30; a step of 0 would never end the loop.
    const int64_t step = std::max<int64_t>(1, (partFrames + align / 2) / align) * align;
    std::vector<FrameRange> parts;
    for (int64_t begin = range.first; begin < range.last; begin += step)
        parts.push_back({begin, std::min(range.last, begin + step)});
    return parts;
}

}  // namespace lumor
