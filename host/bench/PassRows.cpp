#include "host/bench/PassRows.h"

#include "host/app/Interruption.h"
#include "host/bench/BenchReport.h"

#include <lumor/GfxHooks.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>

namespace lumor {
namespace {

struct PassRow {
    bool ok = false;
    double ms[6] = {};     // shadow, colour, post, readback, present, host
    double cpuMs[6] = {};  // the same parts, the drawing thread's processor time
    double cpuFrameMs = 0;
    double triangles[3] = {};
    double frameMs = 0;
    double postOnlyMs = 0;
};

PassRow MeasurePasses(const BenchRows& rows, FrameSize size, bool postOnly = true)
{
    PassRow row;
    std::vector<lg::FramePartTime> parts;
    std::vector<std::vector<double>> ms(6);
    std::vector<std::vector<double>> cpuMs(6);
    std::vector<double> cpuFrames;
    std::vector<std::vector<double>> triangles(3);
    std::vector<double> frames;
    std::optional<lg::SwitchScope> scope;
    scope.emplace(RowSwitches(
        [](lg::PlatformSwitches& switches) { switches.frameTiming = lg::FrameTiming::Passes; }));
    RunResult run = TimeFrames(rows, size, {}, [&](bool measured) {
        lg::TakeFramePartTimes(parts);
        if (!measured)
            return;
        double sums[6] = {};
        double cpuSums[6] = {};
        double counts[3] = {};
        std::vector<const void*> targets;
        for (const lg::FramePartTime& part : parts) {
            int slot = 5;
            if (part.part == lg::FramePart::Target) {
                auto at = std::find(targets.begin(), targets.end(), part.target);
                if (at == targets.end()) {
                    targets.push_back(part.target);
                    at = targets.end() - 1;
                }
                slot = static_cast<int>(at - targets.begin());
                if (slot > 2)
                    slot = 2;
                counts[slot] += static_cast<double>(part.triangles);
            } else if (part.part == lg::FramePart::Readback) {
                slot = 3;
            } else if (part.part == lg::FramePart::Present) {
                slot = 4;
            }
            sums[slot] += part.ms;
            cpuSums[slot] += part.cpuMs;
        }
        double total = 0;
        double cpuTotal = 0;
        for (int i = 0; i < 6; ++i) {
            ms[i].push_back(sums[i]);
            cpuMs[i].push_back(cpuSums[i]);
            total += sums[i];
            cpuTotal += cpuSums[i];
        }
        cpuFrames.push_back(cpuTotal);
        for (int i = 0; i < 3; ++i)
            triangles[i].push_back(counts[i]);
        frames.push_back(total);
    });
    scope.reset();
    if (!run.ok)
        return row;
    for (int i = 0; i < 6; ++i) {
        row.ms[i] = Median(ms[i]);
        row.cpuMs[i] = Median(cpuMs[i]);
    }
    for (int i = 0; i < 3; ++i)
        row.triangles[i] = Median(triangles[i]);
    row.frameMs = Median(frames);
    row.cpuFrameMs = Median(cpuFrames);
    if (!postOnly) {
        row.ok = true;
        return row;
    }

    scope.emplace(RowSwitches([](lg::PlatformSwitches& switches) {
        switches.frameTiming = lg::FrameTiming::Frames;
        switches.discardOffscreen = true;
    }));
    const RunResult post = TimeFrames(rows, size, {});
    scope.reset();
    row.postOnlyMs = post.ok ? post.frameMs : 0;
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
    std::vector<PostOnlyCeiling> ceilings = {{{800, 600}}, {{1280, 960}}};
    for (int i = 0; i < 2 && !Interrupted(); ++i) {
        const PassRow row = MeasurePasses(rows, ceilings[i].size);
        const std::string name = SizeName(ceilings[i].size);
        if (!row.ok) {
            Line("%-9s failed", name.c_str());
            continue;
        }
        ceilings[i].fps = row.postOnlyMs > 0 ? 1000.0 / row.postOnlyMs : 0;
        Line(
            "%-9s %7.1f %7.1f %7.1f %9.1f %8.1f %6.1f %7.1f %6.1f  %9.0f %9.0f %9.0f  %10.1f %9.1f",
            name.c_str(), row.ms[0], row.ms[1], row.ms[2], row.ms[3], row.ms[4], row.ms[5],
            row.frameMs, 1000.0 / row.frameMs, row.triangles[0], row.triangles[1], row.triangles[2],
            row.postOnlyMs, ceilings[i].fps);
        const char* names[6] = {"shadow", "colour", "post", "readback", "present", "host"};
        for (int k = 0; k < 6; ++k)
            report.Add("passes." + name + "." + names[k] + "_ms", row.ms[k]);
        for (int k = 0; k < 3; ++k)
            report.Add("passes." + name + "." + names[k] + "_triangles", row.triangles[k]);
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
        for (int k = 1; k <= contexts; ++k) {
            PassRow row;
            {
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
            const double share = row.frameMs > 0 ? row.cpuFrameMs / row.frameMs : 0;
            Line("%-9s %-9d %15s %15s %15s %15s %6.0f%%", name.c_str(), k,
                 of(row.cpuMs[0], row.ms[0]).c_str(), of(row.cpuMs[1], row.ms[1]).c_str(),
                 of(row.cpuMs[2], row.ms[2]).c_str(), of(row.cpuFrameMs, row.frameMs).c_str(),
                 share * 100.0);
            const std::string key = "serial." + name + ".contexts_" + std::to_string(k);
            const char* names[3] = {"shadow", "colour", "post"};
            for (int n = 0; n < 3; ++n)
                report.Add(key + "." + names[n] + "_cpu_ms", row.cpuMs[n]);
            report.Add(key + ".frame_cpu_ms", row.cpuFrameMs);
            report.Add(key + ".frame_ms", row.frameMs);
            report.Add(key + ".share", share);
        }
    }
}

}  // namespace lumor
