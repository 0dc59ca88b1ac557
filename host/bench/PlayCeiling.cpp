/*
 * Measures the ceiling with child processes: CeilingFps gives each the same role and adds up the
 * rates they answer, and CeilingProcess is the child's end of it. The role carries the warm-up and
 * frame counts, so the children measure as long as the parent's own rows do.
 */
#include "host/bench/PlayCeiling.h"

#include "host/app/ChildProcess.h"
#include "host/bench/BenchChild.h"
#include "host/bench/PlayRows.h"

#include <vector>

namespace lumor {

double CeilingFps(const BenchRows& rows, FrameSize size)
{
    const nlohmann::json role = {{"role", "play"},
                                 {"width", size.width},
                                 {"height", size.height},
                                 {"warmup", rows.warmup},
                                 {"frames", rows.frames}};
    std::vector<ChildProcess> children(kCeilingProcesses);
    // All are started before the first answer is asked for, because the rates only make a ceiling
    // if the processes draw at the same time.
    for (ChildProcess& child : children) {
        if (!StartBenchChild(child, rows.pluginPath, role, {"LP_NUM_THREADS=2"}))
            return -1;
    }
    double total = 0;
    bool ok = true;
    for (ChildProcess& child : children) {
        const nlohmann::json answer = BenchChildAnswer(child);
        // An error answer has no "fps" and reads as 0, which spoils the result: a sum over fewer
        // processes would pass for a lower ceiling.
        const double fps = answer.is_object() ? answer.value("fps", 0.0) : 0;
        ok = ok && fps > 0;
        total += fps;
    }
    return ok ? total : -1;
}

nlohmann::json CeilingProcess(const std::string& pluginPath, const nlohmann::json& role)
{
    const BenchRows rows{pluginPath, role.at("warmup").get<int>(), role.at("frames").get<int>()};
    const FrameSize size{role.at("width").get<int>(), role.at("height").get<int>()};
    const RunResult run = TimePlayFrames(rows, size, 1);
    if (!run.ok)
        return {{"error", run.error.empty() ? "no frame was drawn" : run.error}};
    return {{"fps", 1000.0 / run.frameMs}};
}

}  // namespace lumor
