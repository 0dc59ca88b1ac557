#include "host/render/ParallelRender.h"

#include "host/app/Interruption.h"
#include "host/render/PartsFolder.h"
#include "host/render/RenderWorkers.h"
#include "host/video/ProgressBar.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

std::string FrameName(int64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame + 1));
    return name;
}

}  // namespace

std::vector<FrameRange> SplitRange(FrameRange range, int jobs, int64_t align)
{
    // Even parts, each end moved to the nearest boundary.
    align = std::max<int64_t>(1, align);
    const int64_t length = range.last - range.first;
    std::vector<FrameRange> parts;
    int64_t begin = range.first;
    for (int64_t i = 1; i <= jobs && begin < range.last; ++i) {
        const int64_t even = length * i / jobs;
        const int64_t end =
            i == jobs ? range.last
                      : range.first + std::min(length, (even + align / 2) / align * align);
        if (end > begin) {
            parts.push_back({begin, end});
            begin = end;
        }
    }
    return parts;
}

std::vector<FrameRange> QueueParts(FrameRange range, int jobs, int64_t unit)
{
    unit = std::max<int64_t>(1, unit);
    jobs = std::max(1, jobs);
    const int64_t units = (range.last - range.first + unit - 1) / unit;
    auto boundary = [&](int64_t units) { return std::min(range.last, range.first + units * unit); };
    std::vector<FrameRange> parts;
    int64_t single = 0;  // units before this one go in the long parts
    if (units > 2 * int64_t{jobs}) {
        single = units - jobs;
        for (int i = 0; i < jobs; ++i)
            parts.push_back({boundary(single * i / jobs), boundary(single * (i + 1) / jobs)});
    }
    for (int64_t i = single; i < units; ++i)
        parts.push_back({boundary(i), boundary(i + 1)});
    return parts;
}

int64_t QueueUnit(FrameRange range, int jobs, int fps, bool toVideo)
{
    const int64_t run = VideoRunFrames(fps);
    if (toVideo)
        return run;
    const int64_t each = (range.last - range.first + jobs - 1) / std::max(1, jobs);
    return std::clamp<int64_t>(each, 1, run);
}

std::vector<FrameRange> SplitRangeEvery(FrameRange range, int64_t partFrames, int64_t align)
{
    align = std::max<int64_t>(1, align);
    const int64_t step = std::max<int64_t>(1, (partFrames + align / 2) / align) * align;
    std::vector<FrameRange> parts;
    for (int64_t begin = range.first; begin < range.last; begin += step)
        parts.push_back({begin, std::min(range.last, begin + step)});
    return parts;
}

bool RunParallelRender(const ParallelRender& render, std::string& error, int& signal)
{
    signal = 0;
    const fs::path output(render.output);
    PartsFolder folder;
    if (!folder.Create(render.toVideo ? output.parent_path() : output, error))
        return false;

    const std::vector<FrameRange> parts =
        QueueParts(render.range, render.jobs,
                   QueueUnit(render.range, render.jobs, render.fps, render.toVideo));
    std::vector<std::vector<std::string>> workerArgs;
    std::vector<std::string> partFiles;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), render.args.begin(), render.args.end());
        std::string out = folder.Path().string() + "/";
        if (render.toVideo) {
            out += "part-" + std::to_string(i) + ".mkv";
            partFiles.push_back(out);
        }
        const std::vector<std::string> own = {"-o",
                                              out,
                                              "--frames",
                                              RangeText(parts[i]),
                                              "--jobs",
                                              "1",
                                              "--quiet",
                                              "--worker",
                                              std::to_string(render.range.first)};
        args.insert(args.end(), own.begin(), own.end());
        if (render.toVideo)
            args.push_back("--segment");
        workerArgs.push_back(std::move(args));
    }

    std::optional<ProgressBar> progress;
    if (render.progress)
        progress.emplace(render.range.last - render.range.first, render.fps);
    RenderWorkers workers;
    int64_t shown = 0;
    bool ok =
        workers.Start(workerArgs, render.jobs, error) && workers.Wait(
                                                             [&](int64_t drawn) {
                                                                 if (progress && drawn > shown)
                                                                     progress->Update(drawn);
                                                                 shown = drawn;
                                                             },
                                                             error, signal);
    if (progress && progress->IsTerminal()) {
        if (ok)
            progress->Finish();
        else
            std::fputc('\n', stderr);
    }
    if (!ok)
        return false;

    if (render.toVideo)
        return render.join(partFiles, error);

    // Each frame moves into place only once all are drawn; a failure takes back those
    // already moved, as a failed render leaves none.
    std::vector<fs::path> moved;
    std::error_code ec;
    for (int64_t frame = render.range.first; frame < render.range.last; ++frame) {
        const fs::path target = output / FrameName(frame);
        fs::rename(folder.Path() / FrameName(frame), target, ec);
        if (ec) {
            error = "cannot write " + target.string() + ": " + ec.message();
            for (const fs::path& file : moved)
                fs::remove(file, ec);
            return false;
        }
        moved.push_back(target);
    }
    return true;
}

}  // namespace lumor
