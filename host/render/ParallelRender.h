// An offline render split into contiguous parts, each drawn by a worker process after a
// warm-up that steps through the frames before its part without drawing them. The parts
// are a queue: a few workers at once, the next part to whichever finishes first. PNG frames
// are gathered into the output folder; video parts are joined by the caller.
#pragma once

#include "host/commands/HostOptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumor {

// A video is encoded in runs of this many seconds, each started afresh, wherever the
// parts of the render fall: so the same frames give the same video however many workers
// drew them. Parts of a video begin on these boundaries.
constexpr int kVideoRunSeconds = 4;
inline int64_t VideoRunFrames(int fps)
{
    return int64_t{kVideoRunSeconds} * fps;
}

struct ParallelRender {
    // The options of `lumor render` that every worker gets as they are: the audio and
    // everything that shapes the frames or their encoding.
    std::vector<std::string> args;
    FrameRange range;
    int fps = 60;
    int jobs = 1;
    bool progress = true;
    // The output: a folder of PNG frames, or a video made by `join` from the parts
    // (in order) once every worker has finished.
    std::string output;
    bool toVideo = false;
    std::function<bool(const std::vector<std::string>& parts, std::string& error)> join;
};

// The parts of `range` for `jobs` workers, in order; video parts begin on run boundaries
// counted from range.first. Fewer parts than jobs when the range is short.
std::vector<FrameRange> SplitRange(FrameRange range, int jobs, int64_t align);
// The parts of `range` as the queue of a render by `jobs` workers at once, in order: the
// range is cut in units of `unit` frames counted from range.first (the last one the
// rest); each worker's first part is a long run of whole units, and the last `jobs`
// units are parts of their own, so a worker that is done early takes one while the
// others finish, and few workers start. A range of at most 2 x jobs units is cut into
// single units.
std::vector<FrameRange> QueueParts(FrameRange range, int jobs, int64_t unit);
// The unit of a render's queue: a video's run; for PNG frames, which may be cut anywhere,
// as long, or shorter where the range gives each worker less.
int64_t QueueUnit(FrameRange range, int jobs, int fps, bool toVideo);
// The parts of `range` of `partFrames` each, the last one the rest; `partFrames` is taken
// to the nearest multiple of `align`, at least one.
std::vector<FrameRange> SplitRangeEvery(FrameRange range, int64_t partFrames, int64_t align);

// False with one line in `error`; `signal` is set when SIGINT or SIGTERM stopped it, after
// the workers are stopped and nothing of the render is left.
bool RunParallelRender(const ParallelRender& render, std::string& error, int& signal);

}  // namespace lumor
