// How a render's frames are cut into parts: for the workers of a parallel render, and for
// a farm's plan. Video parts begin on the video's runs (VideoRunFrames), so their
// segments join into the video of one render.
#pragma once

#include "host/app/FrameRange.h"
#include "host/video/VideoEncoder.h"

#include <cstdint>
#include <vector>

namespace lumor {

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

}  // namespace lumor
