/*
 * Turns each part of a render into the arguments, role line and label of one worker, runs the
 * workers, then puts their results together. Everything is first written to a parts folder near
 * the output. Only when all workers succeed does the caller's join make the video, or GatherFrames
 * rename the PNG files into the output folder. An early return leaves the parts to the folder's
 * destructor.
 */
#include "host/render/ParallelRender.h"

#include "host/app/Interruption.h"
#include "host/render/PartsFolder.h"
#include "host/render/PngFrames.h"
#include "host/render/RenderWorkers.h"
#include "host/video/ProgressBar.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// Each worker's arguments and role, and the files of a video's parts.
std::vector<RenderWorkers::Spec> WorkerSpecs(const ParallelRender& render, const fs::path& folder,
                                             std::vector<std::string>& partFiles)
{
    const RenderRequest& request = render.request;
    std::vector<RenderWorkers::Spec> specs;
    for (size_t i = 0; i < render.parts.size(); ++i) {
        RenderPart part;
        part.index = i;
        part.count = render.parts.size();
        part.frames = render.parts[i];
        part.output = folder.string() + "/";
        WorkerRole role = render.role;
        role.part = i;
        role.parts = render.parts.size();
        role.output = request.output;
        // Video part 0 writes part-0.mkv, and partFiles keeps the part order that the join needs.
        // PNG parts share the folder itself, and their role.output must not be empty, since back()
        // reads its last character.
        if (request.toVideo) {
            part.output += "part-" + std::to_string(i) + ".mkv";
            partFiles.push_back(part.output);
        } else if (role.output.back() != '/') {
            role.output += '/';  // in place of the parts folder's name, which ends so
        }
        RenderWorkers::Spec spec;
        spec.args = WorkerArgs(request, part);
        spec.role = RoleLine(role);
        // Indexes count from 0 but the label from 1: index 0 of 4 reads "part 1 of 4".
        spec.name = "part " + std::to_string(i + 1) + " of " + std::to_string(part.count) +
                    " (frames " + RangeText(part.frames) + ")";
        specs.push_back(std::move(spec));
    }
    return specs;
}

// Each frame moves into place only once all are drawn; a failure takes back those
// already moved, as a failed render leaves none.
bool GatherFrames(FrameRange range, const fs::path& from, const fs::path& output,
                  std::string& error)
{
    std::vector<fs::path> moved;
    std::error_code ec;
    // The range excludes its last: 10 to 12 moves frame-000011.png and frame-000012.png.
    for (int64_t frame = range.first; frame < range.last; ++frame) {
        const fs::path target = output / PngFrameName(frame);
        fs::rename(from / PngFrameName(frame), target, ec);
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

}  // namespace

bool RunParallelRender(const ParallelRender& render, std::string& error, int& signal)
{
    signal = 0;
    const fs::path output(render.request.output);
    PartsFolder folder;
    // For PNG frames the folder lies inside the output folder, so the later renames normally stay
    // within one file system, where rename needs no copying.
    if (!folder.Create(render.request.toVideo ? output.parent_path() : output, error))
        return false;
    std::vector<std::string> partFiles;
    const std::vector<RenderWorkers::Spec> specs = WorkerSpecs(render, folder.Path(), partFiles);

    std::optional<ProgressBar> progress;
    if (!render.request.quiet)
        progress.emplace(render.range.last - render.range.first, render.request.span.fps);
    RenderWorkers workers;
    int64_t shown = 0;
    auto drawn = [&](int64_t frames) {
        // The bar moves only when the count grows: 5, 5, 7 updates it twice.
        if (progress && frames > shown)
            progress->Update(frames);
        shown = frames;
    };
    // If Start fails, Wait is skipped and signal stays 0.
    const bool ok = workers.Start(specs, render.jobs, error) && workers.Wait(drawn, error, signal);
    if (progress)
        progress->End(ok);
    if (!ok)
        return false;
    // join is called for a video alone, and must be set then.
    return render.request.toVideo ? render.join(partFiles, error)
                                  : GatherFrames(render.range, folder.Path(), output, error);
}

}  // namespace lumor
