/*
 * Measures a song, resolves which of its frames are wanted, cuts them into parts and prints the
 * result. PrintPlan drives this: Of does the cutting, then Text or Json formats the same parts.
 * End times are those of the frame after a part's last one, so each part ends at the time the next
 * begins.
 */
#include "host/render/RenderPlan.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/render/RenderParts.h"
#include "host/render/RenderSong.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace lumor {
namespace {

std::string Seconds(int64_t frame, int fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(frame) / fps);
    return text;
}

// The time in JSON as the lines give it, to the millisecond.
double JsonSeconds(int64_t frame, int fps)
{
    // Rounds while the value is in milliseconds, then scales back: frame 1 at 60 fps is 16.67 ms,
    // so 0.017.
    return std::round(static_cast<double>(frame) * 1000 / fps) / 1000;
}

}  // namespace

RenderPlan RenderPlan::Of(FrameRange frames, int fps, std::optional<int64_t> parts,
                          std::optional<double> seconds)
{
    RenderPlan plan;
    plan.fps = fps;
    plan.frames = frames;
    plan.runFrames = VideoRunFrames(fps);
    // A part count wins when both are given. A length in seconds is first turned into frames, so
    // 2.5 s at 60 fps is 150, and then moved to a multiple of runFrames. With neither, the length
    // is 0 and the parts are single runs.
    plan.parts =
        parts ? SplitRange(frames, static_cast<int>(*parts), plan.runFrames)
              : SplitRangeEvery(frames, std::llround(seconds.value_or(0) * fps), plan.runFrames);
    return plan;
}

std::string RenderPlan::Text() const
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += std::to_string(i) + " " + RangeText(parts[i]) + " " + Seconds(parts[i].first, fps) +
                " " + Seconds(parts[i].last, fps) + "\n";
    return text;
}

std::string RenderPlan::Json() const
{
    using Json = nlohmann::ordered_json;
    // Made an array at once: a default Json value is null, and a plan without parts would print
    // that.
    Json list = Json::array();
    for (size_t i = 0; i < parts.size(); ++i)
        list.push_back({{"index", i},
                        {"frames", RangeText(parts[i])},
                        {"first", parts[i].first},
                        {"end", parts[i].last},
                        {"start_seconds", JsonSeconds(parts[i].first, fps)},
                        {"end_seconds", JsonSeconds(parts[i].last, fps)}});
    const Json plan = {{"fps", fps},
                       {"frames", RangeText(frames)},
                       {"run_frames", runFrames},
                       {"parts", std::move(list)}};
    return plan.dump(2) + "\n";
}

int PrintPlan(const std::string& audioPath, const RenderRange& span, std::optional<int64_t> parts,
              std::optional<double> seconds, bool json)
{
    std::string error;
    std::optional<RenderSong> song = RenderSong::Of(audioPath, span, error);
    if (!song)
        return Usage("plan", error);
    // The callback lets an interruption stop the reading. That also ends in false, so
    // Interrupted() is asked again to tell it from a song that failed.
    if (!song->Measure(error, [] { return !Interrupted(); }))
        return Interrupted() ? ReportInterrupt() : Fail(error);
    // Checked before Resolve, which accepts a song of no frames when no option picks a range.
    if (song->TotalFrames(span.fps) < 1)
        return Fail(song->Name() + " is too short for one frame");
    FrameRange range;
    std::string warning;
    if (!span.Resolve(song->AudioFrames(), song->Rate(), range, error, &warning))
        return Usage("plan", error);
    if (!warning.empty())
        Warn(warning);
    const RenderPlan plan = RenderPlan::Of(range, span.fps, parts, seconds);
    Print(json ? plan.Json() : plan.Text());
    return kExitOk;
}

}  // namespace lumor
