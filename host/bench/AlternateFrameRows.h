// Play mode's frames drawn by worker processes in turn (host/play/PlayWorkers), timed as
// the player shows them: in order, each uploaded from the worker's shared memory into a
// window of its own and swapped, its plug-in stepped without drawing.
#pragma once

#include "host/app/HostOptions.h"

#include <string>

namespace lumor {

struct AlternateFramesRun {
    bool ok = false;
    double fps = 0;
    // From a spectrum handed to the workers to its frame swapped to the window, the median,
    // plus half a 60 Hz refresh until the display shows it.
    double latencyMs = 0;
    // The player's own thread, processor time per frame: its plug-in's step, the upload,
    // the present. What it can show per second is at most 1000 over this.
    double playerCpuMs = 0;
    std::string error;
};

// `warmup` frames, then `frames` timed, through `workers` workers, one frame in flight
// for each, as the player feeds them.
AlternateFramesRun TimeAlternateFrames(const std::string& pluginPath, FrameSize size, int workers,
                                       int warmup, int frames);

}  // namespace lumor
