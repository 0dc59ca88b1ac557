// Play mode's frame rate and latency at the display sizes, with one context and split
// over several, beside the ceiling of what the machine draws.
#pragma once

#include "host/bench/BenchRows.h"

#include <filesystem>

namespace lumor {

class BenchReport;

// The play rows split frames over 2 up to this many contexts.
constexpr int kSplitContextsMeasured = 4;

// Play mode's frames: drawn one after another with nothing waiting for the last to end,
// presented to the window and swapped at once, as play mode does with the display's
// rate off. Frames per second over the measured frames; `contexts` as the split hook.
RunResult TimePlayFrames(const BenchRows& rows, FrameSize size, int contexts);
// From the spectrum handed to the plug-in to its frame on screen: the frame drawn to its
// end (a glFinish at its Present), then on average half a refresh until the display shows
// it.
double PlayLatencyMs(const BenchRows& rows, FrameSize size, int contexts);

// One context, the split over each count up to `contexts`, the workers, the ceiling and
// the picture's sync with the sound, in the same run; `scratch` is the bench's folder.
void PlayRows(const BenchRows& rows, BenchReport& report, int contexts,
              const std::filesystem::path& scratch);

}  // namespace lumor
