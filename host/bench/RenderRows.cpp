#include "host/bench/RenderRows.h"

#include "host/app/Interruption.h"
#include "host/bench/BenchChild.h"
#include "host/bench/BenchReport.h"
#include "host/render/RenderWorkers.h"
#include "host/render/ParallelRender.h"

#include <chrono>

namespace fs = std::filesystem;

namespace lumor {
namespace {

using Clock = std::chrono::steady_clock;

// The render's speed as a multiple of real time, or -1.
double RenderSpeed(const std::string& pluginPath, FrameSize size, int64_t frames, int jobs,
                   const fs::path& folder)
{
    const double seconds =
        RenderSeconds(pluginPath, size,
                      {"--frames", std::to_string(frames), "--jobs", std::to_string(jobs)}, folder);
    return seconds > 0 ? (static_cast<double>(frames) / kBenchFps) / seconds : -1;
}

}  // namespace

double RenderSeconds(const std::string& pluginPath, FrameSize size,
                     const std::vector<std::string>& extra, const fs::path& folder)
{
    const std::string video = (folder / "render.mp4").string();
    std::vector<std::string> args = {"render",       "-o",       video,      "--size",
                                     SizeName(size), "--plugin", pluginPath, "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Clock::time_point start = Clock::now();
    const int status = RunProgram({}, std::move(args));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    fs::remove(video, ec);
    return status == 0 && seconds > 0 ? seconds : -1;
}

void RenderRows(const std::string& pluginPath, BenchReport& report,
                const std::vector<PostOnlyCeiling>& ceilings, bool quick, const fs::path& scratch)
{
    // Offline renders, as a user runs them. A video is drawn in runs of a few seconds, one
    // worker a run, so one worker's row needs one run and the default's a run for each
    // worker: shorter, the workers would not all draw and the row would measure one.
    const int64_t runFrames = VideoRunFrames(kBenchFps);
    Line("\nOffline render of the demo tune to an MP4 at %d fps, in runs of %lld frames, as a "
         "multiple of real time (above 1: faster than the song plays):",
         kBenchFps, static_cast<long long>(runFrames));
    Line("%-9s %6s %7s %12s %8s %22s", "size", "jobs", "frames", "x real time", "fps",
         "of post-only ceiling");
    for (size_t i = 0; i < ceilings.size(); ++i) {
        const int sizeJobs =
            DefaultRenderJobs(int64_t{ceilings[i].size.width} * ceilings[i].size.height);
        std::vector<int> jobCounts = {1};
        if (sizeJobs != 1)
            jobCounts.push_back(sizeJobs);
        for (int count : jobCounts) {
            if (Interrupted())
                break;
            const int64_t renderFrames =
                count == 1 ? (quick ? runFrames / 2 : runFrames) : count * runFrames;
            const double speed =
                RenderSpeed(pluginPath, ceilings[i].size, renderFrames, count, scratch);
            const std::string name = SizeName(ceilings[i].size);
            if (speed < 0) {
                Line("%-9s %6d %7lld %12s", name.c_str(), count,
                     static_cast<long long>(renderFrames), "failed");
                continue;
            }
            // Frames per second over the post pass's own: how near the ceiling it comes.
            const double fps = speed * kBenchFps;
            const double ofCeiling = ceilings[i].fps > 0 ? fps / ceilings[i].fps : 0;
            Line("%-9s %6d %7lld %11.2fx %8.1f %22.2f", name.c_str(), count,
                 static_cast<long long>(renderFrames), speed, fps, ofCeiling);
            const std::string key = "render." + name + ".jobs_" + std::to_string(count);
            report.Add(key + ".frames", static_cast<double>(renderFrames));
            report.Add(key + ".x_real_time", speed);
            report.Add(key + ".fps", fps);
            report.Add(key + ".of_post_only", ofCeiling);
        }
    }
}

void LateSecondRow(const std::string& pluginPath, BenchReport& report, const fs::path& scratch)
{
    if (Interrupted())
        return;
    // The demo tune lasts as long as the range asks, so the late second's is 601 s long.
    auto second = [&](const char* start) {
        return RenderSeconds(pluginPath, {800, 600},
                             {"--start", start, "--duration", "1", "--jobs", "1"}, scratch);
    };
    const double first = second("0");
    const double late = Interrupted() ? -1 : second("600");
    if (first > 0 && late > 0) {
        Line("\nOne second of the demo tune at 800x600 to an MP4, launch to exit: %.2f s at "
             "0:00, %.2f s at 10:00 of a 601 s tune (%.2f times the first)",
             first, late, late / first);
        report.Add("late_second.first_s", first);
        report.Add("late_second.at_600_s", late);
        report.Add("late_second.ratio", late / first);
    } else {
        Line("\nOne second at 10:00 against the first: failed");
    }
}

}  // namespace lumor
