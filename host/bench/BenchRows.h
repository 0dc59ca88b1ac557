// What every row of `lumor bench` shares: the plug-in and the frames a row times, one
// timed run of the plug-in from a fresh start, and the printing of a row.
#pragma once

#include "host/app/HostOptions.h"

#include <lumor/PlatformSwitches.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

// The rate every row draws at, as a render does by default.
constexpr int kBenchFps = 60;

struct BenchRows {
    std::string pluginPath;
    int warmup = 10;
    int frames = 30;
};

// One run of the plug-in from a fresh start (so the camera starts at the same phase),
// its frames timed between their ends.
struct RunResult {
    bool ok = false;
    double frameMs = 0;  // the median over the measured frames
    std::string error;
};

// Draws `rows.warmup` then `rows.frames` frames at `size` with the private `settings`;
// `onFrame` after each, told whether that frame is measured. `presentToWindow` draws as
// play mode does, each frame presented to the window.
RunResult TimeFrames(const BenchRows& rows, FrameSize size,
                     std::vector<std::pair<const char*, int>> settings,
                     const std::function<void(bool measured)>& onFrame = {},
                     bool presentToWindow = false);

// The platforms' switches in force, with a row's `change` made; for a SwitchScope.
template <typename Change>
lg::PlatformSwitches RowSwitches(Change change)
{
    lg::PlatformSwitches switches = lg::PlatformSwitches::Current();
    change(switches);
    return switches;
}

double Median(std::vector<double> values);
double ThreadCpuSeconds();
int64_t MonotonicNs();
// "800x600"
std::string SizeName(FrameSize size);

// Prints one line at once, also when the output is a file, so a long run shows its rows
// as they come.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumor
