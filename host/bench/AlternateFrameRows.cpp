/*
 * Times play mode's loop with the drawing left to worker processes. Each pass takes the oldest
 * finished picture if there is one, steps the visible session's plug-in and presents, then feeds
 * the same frame number, clock and spectrum to the workers. Feed times wait in a queue that moves
 * in step with the pictures, so each picture is measured against its own frame's start.
 */
#include "host/bench/AlternateFrameRows.h"

#include "host/app/Interruption.h"
#include "host/audio/SyntheticSpectrum.h"
#include "host/play/PlayWorkers.h"
#include "host/render/RenderSession.h"

#include <lumor/GfxHooks.h>
#include <lumor/ModuleRecord.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace lumor {
namespace {

// Counts the calling thread only, so just the difference of two readings on the same thread means
// anything.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

}  // namespace

AlternateFramesRun TimeAlternateFrames(const std::string& pluginPath, FrameSize size, int workers,
                                       int warmup, int frames)
{
    using Clock = std::chrono::steady_clock;
    AlternateFramesRun run;
    // The player's side as play mode runs it: its plug-in stepped without drawing, each
    // picture from the workers uploaded, presented to the window and swapped.
    RenderSession visible;
    RenderSession::Setup shown;
    shown.pluginPath = pluginPath;
    shown.size = size;
    shown.presentToWindow = true;
    if (!visible.Start(std::move(shown), run.error))
        return run;
    PlayWorkers play;
    PlayWorkers::Setup setup;
    setup.pluginPath = pluginPath;
    setup.clockStart = RenderSession::kClockStart;
    setup.count = workers;
    setup.size = size;
    if (!play.Start(setup, run.error))
        return run;

    const int64_t total = warmup + frames;
    std::deque<Clock::time_point> fedAt;  // of the frames not yet shown, in order
    std::vector<double> latencyMs;
    Clock::time_point first;
    double firstCpuMs = 0;
    uint8_t spectrum[kSpectrumBands];
    int64_t shownCount = 0;
    // The count that ends the loop is of pictures shown, not of frames fed: the first passes may
    // have no picture to show, so the frame number runs ahead of it.
    for (int64_t frame = 0; shownCount < total; ++frame) {
        if (Interrupted()) {
            run.error = "interrupted";
            return run;
        }
        // As the player: the oldest picture, waited for once every worker has one to draw.
        PlayWorkers::Frame picture;
        const bool full = play.Pending() >= workers;
        // While a worker is still without a frame the call returns at once, so the loop goes on to
        // feed it; with all of them busy it waits up to 10 s.
        const PlayWorkers::Got got = play.Next(picture, full ? 10000 : 0, run.error);
        if (got == PlayWorkers::Got::kFailed)
            return run;
        if (got == PlayWorkers::Got::kNone && full) {
            run.error = "the workers drew nothing for 10 s";
            return run;
        }
        if (got == PlayWorkers::Got::kFrame)
            lg::SetPresentPicture(picture.rgba, static_cast<UINT>(picture.width),
                                  static_cast<UINT>(picture.height));
        FillSyntheticSpectrum(frame, 60, spectrum);
        const uint32_t clock = FrameTime(setup.clockStart, frame, 60);
        const bool drawn = visible.Draw(frame, clock, spectrum, true, run.error);
        // Withdrawn before Release, since the pixels lie in the worker's shared memory and must
        // not be presented once it is given back. Both are done before a failed draw returns.
        lg::SetPresentPicture(nullptr, 0, 0);
        play.Release();
        if (!drawn)
            return run;
        if (got == PlayWorkers::Got::kFrame) {
            const Clock::time_point now = Clock::now();
            // With 10 warm-up frames and 30 timed, the clock starts as the eleventh picture is
            // shown and stops at the fortieth. That spans 29 intervals, hence the division by
            // frames - 1; a single timed frame has no interval and leaves fps at 0.
            if (shownCount == warmup) {
                first = now;
                firstCpuMs = ThreadCpuMs();
            }
            if (shownCount >= warmup)
                latencyMs.push_back(
                    std::chrono::duration<double, std::milli>(now - fedAt.front()).count());
            // Popped in the warm-up too, or the later pictures would be matched with older feed
            // times.
            fedAt.pop_front();
            if (++shownCount == total && frames > 1) {
                const double seconds = std::chrono::duration<double>(now - first).count();
                run.fps = seconds > 0 ? (frames - 1) / seconds : 0;
                run.playerCpuMs = (ThreadCpuMs() - firstCpuMs) / (frames - 1);
            }
        }
        // Taken before Feed, so the cost of handing the frame over is part of the latency.
        fedAt.push_back(Clock::now());
        if (!play.Feed(frame, clock, spectrum, run.error))
            return run;
    }
    play.Stop();
    visible.Stop();
    std::sort(latencyMs.begin(), latencyMs.end());
    run.latencyMs = latencyMs.empty() ? 0 : latencyMs[latencyMs.size() / 2] + 0.5 * 1000.0 / 60.0;
    run.ok = run.fps > 0;
    if (!run.ok && run.error.empty())
        run.error = "no frame was timed";
    return run;
}

}  // namespace lumor
