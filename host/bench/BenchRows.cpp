/*
 * Holds the timing that the bench's rows share. A run goes through OfflineRenderer, whose callback
 * after each drawn frame measures the time since the previous callback ended, and the median of
 * those gaps stands for the run.
 */
#include "host/bench/BenchRows.h"

#include "host/render/OfflineRenderer.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace lumor {

using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller's order is kept. An even count gives the mean of the middle
// two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int64_t MonotonicNs()
{
    // This clock is shared by the whole system, so a reading can be compared with one from another
    // process.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void Line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

RunResult TimeFrames(const BenchRows& rows, FrameSize size,
                     std::vector<std::pair<const char*, int>> settings,
                     const std::function<void(bool measured)>& onFrame, bool presentToWindow)
{
    OfflineRenderer::Job job;
    job.pluginPath = rows.pluginPath;
    job.fps = kBenchFps;
    job.range = {0, rows.warmup + rows.frames};
    job.size = size;
    job.progress = false;
    job.settings = std::move(settings);
    job.presentToWindow = presentToWindow;
    std::vector<double> frameMs;
    Clock::time_point last = Clock::now();
    job.drawn = [&](int64_t drawn) {
        const Clock::time_point now = Clock::now();
        // With a warm-up of 10, counts up to 10 are left out and 11 is the first one kept.
        const bool measured = drawn > rows.warmup;
        if (measured)
            frameMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        if (onFrame)
            onFrame(measured);
        last = Clock::now();  // the callback's own time is not the frame's
    };
    RunResult result;
    result.ok = OfflineRenderer(job).Run({}, result.error);
    result.frameMs = Median(frameMs);
    // Median gives 0 when nothing was measured, so such a run counts as failed even if the
    // renderer succeeded.
    result.ok = result.ok && result.frameMs > 0;
    return result;
}

std::string SizeName(FrameSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace lumor
