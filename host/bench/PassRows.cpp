/*
 * Splits the time of a frame among its passes, and measures how much of it is the drawing thread's
 * own work. MeasurePasses does the timing for both tables: it sorts the parts recorded in each
 * measured frame into slots and takes medians over the frames. Which render target belongs to
 * which pass is not recorded, so PassesOf derives it from what each target reads. PassRows adds a
 * second run that leaves the post pass alone, and SerialRows repeats the first run for each
 * context count without it.
 */
#include "host/bench/PassRows.h"

#include "host/app/Interruption.h"
#include "host/bench/BenchReport.h"

#include <lumor/GfxHooks.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumor {
namespace {

// A frame's parts, the first three the passes that draw into a render target.
enum Part { kShadow, kColour, kPost, kReadback, kPresent, kHost, kParts };
// Works because the enum counts from 0 and the render target passes come first, which makes
// kReadback 3. A new pass has to go before kReadback, since the triangle arrays are indexed by
// Part and are only this long.
constexpr int kPasses = kReadback;
// In the order of Part. The names become part of the report keys, so a change here renames the
// keys.
constexpr const char* kPartNames[kParts] = {"shadow",   "colour",  "post",
                                            "readback", "present", "host"};

// The medians of one size. Each figure has its own median, so the parts need not add up to frameMs
// exactly. ok stays false until the runs asked for have succeeded.
struct PassRow {
    bool ok = false;
    double ms[kParts] = {};
    double cpuMs[kParts] = {};  // the drawing thread's processor time
    // The median of the frames' processor time sums, not the sum of the medians above.
    double cpuFrameMs = 0;
    double triangles[kPasses] = {};
    double frameMs = 0;
    // From the second run; 0 when that run failed or was not asked for.
    double postOnlyMs = 0;
};

// Which pass drew each render target of a frame, by what reads what: the post pass draws
// the target no other pass reads (the back buffer), the colour pass the one the post pass
// reads (the scene), the shadow pass the one the colour pass reads (the shadow map).
// A target of none of these is counted with the post pass.
std::vector<std::pair<const void*, Part>> PassesOf(const std::vector<lg::FramePartTime>& parts)
{
    // Whether some render target pass of the frame reads this target.
    auto readBySome = [&](const void* target) {
        return std::any_of(parts.begin(), parts.end(), [&](const lg::FramePartTime& part) {
            return part.part == lg::FramePart::Target && part.read == target;
        });
    };
    // The first target that the given one reads, or null. Parts without a read are passed over, as
    // the same target can appear in several parts.
    auto readBy = [&](const void* reader) -> const void* {
        for (const lg::FramePartTime& part : parts) {
            if (part.part == lg::FramePart::Target && part.target == reader && part.read)
                return part.read;
        }
        return nullptr;
    };
    // The chain is followed backwards from the end of the frame. If B reads C and C reads S,
    // nothing reads B, so B is the post target, C the colour target and S the shadow map. Should
    // several targets go unread, the last one in the list is taken.
    const void* post = nullptr;
    for (const lg::FramePartTime& part : parts) {
        if (part.part == lg::FramePart::Target && !readBySome(part.target))
            post = part.target;
    }
    // A missing link leaves null here and for the pass before it. The null entries are still
    // returned, so the caller has to skip them when it compares targets.
    const void* colour = post ? readBy(post) : nullptr;
    const void* shadow = colour ? readBy(colour) : nullptr;
    return {{shadow, kShadow}, {colour, kColour}, {post, kPost}};
}

// Up to two runs at one size: the first times the passes and gives the medians, the second, when
// postOnly is set, times a frame with offscreen drawing discarded.
PassRow MeasurePasses(const BenchRows& rows, FrameSize size, bool postOnly = true)
{
    PassRow row;
    std::vector<lg::FramePartTime> parts;
    std::vector<std::vector<double>> ms(kParts);
    std::vector<std::vector<double>> cpuMs(kParts);
    std::vector<double> cpuFrames;
    std::vector<std::vector<double>> triangles(kPasses);
    std::vector<double> frames;
    // Optional, so that the switches of the first run can be ended before those of the second are
    // set, within one function.
    std::optional<lg::SwitchScope> scope;
    scope.emplace(RowSwitches(
        [](lg::PlatformSwitches& switches) { switches.frameTiming = lg::FrameTiming::Passes; }));
    RunResult run = TimeFrames(rows, size, {}, [&](bool measured) {
        // Fetched before the warm-up test, so the parts of unmeasured frames are taken out as well
        // and do not reach the medians.
        lg::TakeFramePartTimes(parts);
        if (!measured)
            return;
        double sums[kParts] = {};
        double cpuSums[kParts] = {};
        double counts[kPasses] = {};
        // Worked out anew for each frame from that frame's own parts, so nothing relies on a
        // target keeping its address from one frame to the next.
        const std::vector<std::pair<const void*, Part>> passes = PassesOf(parts);
        for (const lg::FramePartTime& part : parts) {
            // Whatever is neither a target, a readback nor a present counts as the host's share.
            Part slot = kHost;
            if (part.part == lg::FramePart::Target) {
                // Starting from the post slot is what puts unrecognised targets there. The null
                // test in the loop keeps a pass that was not found from matching.
                slot = kPost;
                for (const auto& [target, pass] : passes) {
                    if (target && target == part.target)
                        slot = pass;
                }
                counts[slot] += static_cast<double>(part.triangles);
            } else if (part.part == lg::FramePart::Readback) {
                slot = kReadback;
            } else if (part.part == lg::FramePart::Present) {
                slot = kPresent;
            }
            // Added up, because a frame can hold several parts for the same slot.
            sums[slot] += part.ms;
            cpuSums[slot] += part.cpuMs;
        }
        double total = 0;
        double cpuTotal = 0;
        // Each measured frame adds one value to each list, 0 for a part it did not have, so the
        // medians all rest on the same frames.
        for (int i = 0; i < kParts; ++i) {
            ms[i].push_back(sums[i]);
            cpuMs[i].push_back(cpuSums[i]);
            total += sums[i];
            cpuTotal += cpuSums[i];
        }
        cpuFrames.push_back(cpuTotal);
        for (int i = 0; i < kPasses; ++i)
            triangles[i].push_back(counts[i]);
        frames.push_back(total);
    });
    // The pass timing ends here, before the second run sets switches of its own.
    scope.reset();
    if (!run.ok)
        return row;
    for (int i = 0; i < kParts; ++i) {
        row.ms[i] = Median(ms[i]);
        row.cpuMs[i] = Median(cpuMs[i]);
    }
    for (int i = 0; i < kPasses; ++i)
        row.triangles[i] = Median(triangles[i]);
    row.frameMs = Median(frames);
    row.cpuFrameMs = Median(cpuFrames);
    // The serial rows stop here: they print no post-only figure and so save a whole run.
    if (!postOnly) {
        row.ok = true;
        return row;
    }

    // Timed per frame and not per pass, since only one pass is of interest and its finish at the
    // end of the frame is enough.
    scope.emplace(RowSwitches([](lg::PlatformSwitches& switches) {
        switches.frameTiming = lg::FrameTiming::Frames;
        switches.discardOffscreen = true;
    }));
    const RunResult post = TimeFrames(rows, size, {});
    scope.reset();
    row.postOnlyMs = post.ok ? post.frameMs : 0;
    // A failed second run fails the whole row, although the medians of the first are already
    // filled in.
    row.ok = post.ok;
    return row;
}

}  // namespace

std::vector<PostOnlyCeiling> PassRows(const BenchRows& rows, BenchReport& report)
{
    Line("\nPasses, ms per frame (default field and shape), each pass ended by glFinish:");
    Line("%-9s %7s %7s %7s %9s %8s %6s %7s %6s  %9s %9s %9s  %10s %9s", "size", "shadow", "colour",
         "post", "readback", "present", "host", "frame", "fps", "tri.shadow", "tri.colour",
         "tri.post", "post-only", "post-only");
    Line("%-9s %7s %7s %7s %9s %8s %6s %7s %6s  %9s %9s %9s  %10s %9s", "", "ms", "ms", "ms", "ms",
         "ms", "ms", "ms", "", "", "", "", "ms", "fps");
    // Both sizes are in the result from the start with fps 0, so the caller gets two entries in
    // this order even after a failure or an interruption.
    std::vector<PostOnlyCeiling> ceilings = {{{800, 600}}, {{1280, 960}}};
    for (int i = 0; i < 2 && !Interrupted(); ++i) {
        const PassRow row = MeasurePasses(rows, ceilings[i].size);
        const std::string name = SizeName(ceilings[i].size);
        if (!row.ok) {
            Line("%-9s failed", name.c_str());
            continue;
        }
        // 12.5 ms give 80 fps; a time of 0 gives 0 and not a division by zero.
        ceilings[i].fps = row.postOnlyMs > 0 ? 1000.0 / row.postOnlyMs : 0;
        Line(
            "%-9s %7.1f %7.1f %7.1f %9.1f %8.1f %6.1f %7.1f %6.1f  %9.0f %9.0f %9.0f  %10.1f %9.1f",
            name.c_str(), row.ms[kShadow], row.ms[kColour], row.ms[kPost], row.ms[kReadback],
            row.ms[kPresent], row.ms[kHost], row.frameMs, 1000.0 / row.frameMs,
            row.triangles[kShadow], row.triangles[kColour], row.triangles[kPost], row.postOnlyMs,
            ceilings[i].fps);
        for (int k = 0; k < kParts; ++k)
            report.Add("passes." + name + "." + kPartNames[k] + "_ms", row.ms[k]);
        for (int k = 0; k < kPasses; ++k)
            report.Add("passes." + name + "." + kPartNames[k] + "_triangles", row.triangles[k]);
        report.Add("passes." + name + ".frame_ms", row.frameMs);
        report.Add("passes." + name + ".post_only_ms", row.postOnlyMs);
        report.Add("passes." + name + ".post_only_fps", ceilings[i].fps);
    }
    return ceilings;
}

// The serial share: what the drawing thread does itself while the raster threads wait
// for it. However many raster threads there are, a context's frame takes at least this.
void SerialRows(const BenchRows& rows, BenchReport& report, int contexts)
{
    Line("\nSerial share, the drawing thread's processor time per pass in ms, of the pass's "
         "wall time (each pass ended by glFinish), one context and split over 2 to %d:",
         contexts);
    Line("%-9s %-9s %15s %15s %15s %15s %7s", "size", "contexts", "shadow", "colour", "post",
         "frame", "share");
    const FrameSize serialSizes[2] = {{800, 600}, {1280, 720}};
    for (int i = 0; i < 2 && !Interrupted(); ++i) {
        // Starts at 1, the unsplit frame, which the split rows are read against.
        for (int k = 1; k <= contexts; ++k) {
            PassRow row;
            {
                // MeasurePasses opens a scope of its own inside this one, so the row depends on
                // RowSwitches carrying the split count over. The inner braces end this scope
                // before the row is printed.
                const lg::SwitchScope scope(RowSwitches(
                    [&](lg::PlatformSwitches& switches) { switches.splitContexts = k; }));
                row = MeasurePasses(rows, serialSizes[i], false);
            }
            const std::string name = SizeName(serialSizes[i]);
            if (!row.ok) {
                Line("%-9s %-9d failed", name.c_str(), k);
                continue;
            }
            auto of = [](double cpu, double wall) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f of %.1f", cpu, wall);
                return std::string(text);
            };
            // Processor time of 6 ms in a frame of 20 ms gives 0.3. The table shows it as 30%, the
            // report keeps the fraction.
            const double share = row.frameMs > 0 ? row.cpuFrameMs / row.frameMs : 0;
            Line("%-9s %-9d %15s %15s %15s %15s %6.0f%%", name.c_str(), k,
                 of(row.cpuMs[kShadow], row.ms[kShadow]).c_str(),
                 of(row.cpuMs[kColour], row.ms[kColour]).c_str(),
                 of(row.cpuMs[kPost], row.ms[kPost]).c_str(),
                 of(row.cpuFrameMs, row.frameMs).c_str(), share * 100.0);
            const std::string key = "serial." + name + ".contexts_" + std::to_string(k);
            // Processor time is reported for the render target passes and the frame; readback,
            // present and host count only in the frame's sum.
            for (int n = 0; n < kPasses; ++n)
                report.Add(key + "." + kPartNames[n] + "_cpu_ms", row.cpuMs[n]);
            report.Add(key + ".frame_cpu_ms", row.cpuFrameMs);
            report.Add(key + ".frame_ms", row.frameMs);
            report.Add(key + ".share", share);
        }
    }
}

}  // namespace lumor
