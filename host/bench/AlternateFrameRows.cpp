#include "host/bench/AlternateFrameRows.h"

#include "host/app/Interruption.h"
#include "host/audio/SyntheticSpectrum.h"
#include "host/play/PlayWorkers.h"
#include "host/render/RenderSession.h"

#include <lumor/ModuleRecord.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace lumor {

AlternateFramesRun TimeAlternateFrames(const std::string& pluginPath, FrameSize size, int workers,
                                       int warmup, int frames)
{
    using Clock = std::chrono::steady_clock;
    AlternateFramesRun run;
    PlayWorkers play;
    PlayWorkers::Setup setup;
    setup.pluginPath = pluginPath;
    setup.clockStart = RenderSession::kClockStart;
    setup.count = workers;
    setup.size = size;
    if (!play.Start(setup, run.error))
        return run;
    const int64_t total = warmup + frames;
    std::vector<Clock::time_point> fedAt(static_cast<size_t>(total));
    std::vector<double> latencyMs;
    Clock::time_point first;
    uint8_t spectrum[kSpectrumBands];
    int64_t fed = 0;
    for (int64_t shown = 0; shown < total;) {
        if (Interrupted()) {
            run.error = "interrupted";
            return run;
        }
        while (fed < total && play.Pending() < workers) {
            FillSyntheticSpectrum(fed, 60, spectrum);
            fedAt[static_cast<size_t>(fed)] = Clock::now();
            if (!play.Feed(fed, FrameTime(setup.clockStart, fed, 60), spectrum, run.error))
                return run;
            ++fed;
        }
        PlayWorkers::Frame frame;
        const PlayWorkers::Got got = play.Next(frame, -1, run.error);
        if (got == PlayWorkers::Got::kFailed)
            return run;
        if (got != PlayWorkers::Got::kFrame)
            continue;
        const Clock::time_point now = Clock::now();
        play.Release();
        if (shown == warmup)
            first = now;
        if (shown >= warmup)
            latencyMs.push_back(
                std::chrono::duration<double, std::milli>(now - fedAt[static_cast<size_t>(shown)])
                    .count());
        ++shown;
        if (shown == total && frames > 1) {
            const double seconds = std::chrono::duration<double>(now - first).count();
            run.fps = seconds > 0 ? (frames - 1) / seconds : 0;
        }
    }
    play.Stop();
    std::sort(latencyMs.begin(), latencyMs.end());
    run.latencyMs = latencyMs.empty() ? 0 : latencyMs[latencyMs.size() / 2] + 0.5 * 1000.0 / 60.0;
    run.ok = run.fps > 0;
    if (!run.ok && run.error.empty())
        run.error = "no frame was timed";
    return run;
}

}  // namespace lumor
