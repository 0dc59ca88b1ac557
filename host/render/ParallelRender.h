// An offline render split into contiguous parts, each drawn by a worker process after a
// warm-up that steps through the frames before its part without drawing them. The parts
// are a queue: a few workers at once, the next part to whichever finishes first. PNG frames
// are gathered into the output folder; video parts are joined by the caller's `join`.
#pragma once

#include "host/app/FrameRange.h"
#include "host/render/RenderParts.h"
#include "host/render/RenderRequest.h"
#include "host/render/WorkerChannel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumor {

struct ParallelRender {
    // The request every worker renders its part of (checked; its audioPath the file the
    // workers read), and what each is told beside it.
    RenderRequest request;
    WorkerRole role;
    FrameRange range;
    // The parts, in order, as the caller decided them; at most `jobs` drawn at once.
    std::vector<FrameRange> parts;
    int jobs = 1;
    // Makes the video from the parts' files, in order, once every worker has finished.
    std::function<bool(const std::vector<std::string>& parts, std::string& error)> join;
};

// False with one line in `error`; `signal` is set when SIGINT or SIGTERM stopped it, after
// the workers are stopped and nothing of the render is left.
bool RunParallelRender(const ParallelRender& render, std::string& error, int& signal);

}  // namespace lumor
