/*
 * Measures play mode at three display sizes in the ways it can draw: in one context, split over
 * several, and in worker processes taking frames in turn. For each size PlayRows first gets the
 * ceiling, then runs the context counts, then the workers, then the sync row. The figures of play
 * mode's own default are picked up on the way: the context loop sets them and AlternateFrameRows
 * may replace them. They are therefore reported last, under the plain keys. A figure of -1 means
 * that it failed or was not reached.
 */
#include "host/bench/PlayRows.h"

#include "host/app/Interruption.h"
#include "host/bench/AlternateFrameRows.h"
#include "host/bench/BenchReport.h"
#include "host/bench/PlayCeiling.h"
#include "host/bench/PlaySyncRows.h"
#include "host/play/PlayWorkers.h"
#include "host/render/RenderWorkers.h"

#include <lumor/GfxHooks.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace lumor {

RunResult TimePlayFrames(const BenchRows& rows, FrameSize size, int contexts)
{
    const lg::SwitchScope scope(RowSwitches([&](lg::PlatformSwitches& switches) {
        switches.splitContexts = contexts;
        // With timing off no frame is finished before the next one starts. PlayLatencyMs turns it
        // on, so its time is not simply the inverse of this rate.
        switches.frameTiming = lg::FrameTiming::Off;
    }));
    return TimeFrames(rows, size, {}, {}, true);
}

double PlayLatencyMs(const BenchRows& rows, FrameSize size, int contexts)
{
    const lg::SwitchScope scope(RowSwitches([&](lg::PlatformSwitches& switches) {
        switches.splitContexts = contexts;
        switches.frameTiming = lg::FrameTiming::Frames;
    }));
    const RunResult run = TimeFrames(rows, size, {});
    // Half a refresh at 60 Hz is 0.5 * 1000 / 60 = 8.3 ms, so a frame of 12 ms has a latency of
    // 20.3 ms.
    return run.ok ? run.frameMs + 0.5 * 1000.0 / 60.0 : -1;
}

namespace {

// Play mode's frames drawn by 2 to 4 worker processes in turn, and by the default count
// when it is more; the default's figures are play mode's, which uses workers where it can.
void AlternateFrameRows(const BenchRows& rows, BenchReport& report, FrameSize size, double ceiling,
                        double& defaultFps, double& defaultLatency)
{
    const std::string name = SizeName(size);
    // Widened before the multiplication, so the pixel count is computed in 64 bits.
    const int defaultWorkers = PlayWorkerCount(int64_t{size.width} * size.height);
    std::vector<int> counts = {2, 3, 4};
    // A default of 2 to 4 is in the list already, and adding it again would measure it twice. A
    // default of 6 makes the list 2, 3, 4, 6; a default of 1 has no row here.
    if (defaultWorkers > 4)
        counts.push_back(defaultWorkers);
    for (int workers : counts) {
        if (Interrupted())
            break;
        const AlternateFramesRun run =
            TimeAlternateFrames(rows.pluginPath, size, workers, rows.warmup, rows.frames);
        const std::string label = std::to_string(workers) + " procs";
        if (!run.ok) {
            Line("%-10s %-9s failed: %s", name.c_str(), label.c_str(), run.error.c_str());
            continue;
        }
        char ofCeiling[32] = "-";
        // A failed ceiling is -1, and the dash is then left in place of a ratio.
        if (ceiling > 0)
            std::snprintf(ofCeiling, sizeof ofCeiling, "%.2f", run.fps / ceiling);
        Line("%-10s %-9s %8.1f %11.1f %12.1f %11s   player's thread %.1f ms a frame", name.c_str(),
             label.c_str(), run.fps, run.latencyMs, ceiling, ofCeiling, run.playerCpuMs);
        report.Play(name, "fps_workers_" + std::to_string(workers), run.fps);
        report.Play(name, "latency_ms_workers_" + std::to_string(workers), run.latencyMs);
        report.Play(name, "player_cpu_ms_workers_" + std::to_string(workers), run.playerCpuMs);
        // Replaces the figures that the context rows left in the caller's variables. If this run
        // failed, or the default is a single process, those figures stand.
        if (workers == defaultWorkers && defaultWorkers > 1) {
            defaultFps = run.fps;
            defaultLatency = run.latencyMs;
        }
    }
    report.Play(name, "workers", defaultWorkers);
}

}  // namespace

void PlayRows(const BenchRows& rows, BenchReport& report, int contexts,
              const std::filesystem::path& scratch)
{
    Line("\nPlay mode, frames per second and spectrum-to-screen latency (drawing to the end, "
         "plus half a 60 Hz refresh), one context, split over 2 to %d, and alternate frames "
         "by 2 to 4 worker processes (procs); ceiling: %d processes of 2 raster threads side "
         "by side:",
         contexts, kCeilingProcesses);
    Line("%-10s %-9s %8s %11s %12s %11s", "size", "contexts", "fps", "latency ms", "ceiling fps",
         "of ceiling");
    const FrameSize playSizes[3] = {{800, 600}, {1280, 720}, {1920, 1080}};
    for (const FrameSize size : playSizes) {
        if (Interrupted())
            break;
        const std::string name = SizeName(size);
        // Measured before the rows of its size, since each of them is printed as a share of it.
        const double ceiling = CeilingFps(rows, size);
        const int defaultContexts =
            lg::DefaultSplitContexts(UsableCores(), int64_t{size.width} * size.height);
        double defaultFps = -1;
        double defaultLatency = -1;
        // Runs on to the default count when that is above the number asked for, because otherwise
        // its figures would never be picked up: with 4 asked for and a default of 6, six rows are
        // measured.
        for (int k = 1; k <= std::max(contexts, defaultContexts) && !Interrupted(); ++k) {
            const RunResult run = TimePlayFrames(rows, size, k);
            const double latency = PlayLatencyMs(rows, size, k);
            const double fps = run.ok ? 1000.0 / run.frameMs : -1;
            char ofCeiling[32] = "-";
            if (fps > 0 && ceiling > 0)
                std::snprintf(ofCeiling, sizeof ofCeiling, "%.2f", fps / ceiling);
            auto figure = [](double value) {
                char text[32];
                // Values of 0 or below stand for a failure here; the format then has no conversion
                // and the number is ignored.
                std::snprintf(text, sizeof text, value > 0 ? "%.1f" : "failed", value);
                return std::string(text);
            };
            Line("%-10s %-9d %8s %11s %12s %11s", name.c_str(), k, figure(fps).c_str(),
                 figure(latency).c_str(), figure(ceiling).c_str(), ofCeiling);
            // The first row has a key of its own, "fps_one_context"; the others carry their count,
            // as in "fps_split_3".
            report.Play(name, k == 1 ? "fps_one_context" : "fps_split_" + std::to_string(k), fps);
            if (k != 1)
                report.Play(name, "latency_ms_split_" + std::to_string(k), latency);
            else
                report.Play(name, "latency_ms_one_context", latency);
            // Provisional: the worker rows below may still overwrite both.
            if (k == defaultContexts) {
                defaultFps = fps;
                defaultLatency = latency;
            }
        }
        // Has to come after the context loop, since it takes the two default figures by reference,
        // and before they are reported.
        AlternateFrameRows(rows, report, size, ceiling, defaultFps, defaultLatency);
        if (!Interrupted())
            PlaySyncRow(rows.pluginPath, report, size,
                        PlayWorkerCount(int64_t{size.width} * size.height), scratch);
        report.Play(name, "fps", defaultFps);
        report.Play(name, "latency_ms", defaultLatency);
        report.Play(name, "contexts", defaultContexts);
        report.Play(name, "ceiling_fps", ceiling);
    }
}

}  // namespace lumor
