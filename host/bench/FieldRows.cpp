/*
 * Draws the shapes at 800x600 on two device profiles, one that offers instancing and one that does
 * not, and sets their frame rates side by side. Each pair of runs goes through TimeFrames with the
 * same settings, so the caps profile is the only thing that differs between them. A run that fails
 * leaves its own report key out, while its partner is still printed and reported. One instanced
 * frame time is kept along the way and handed back to the caller.
 */
#include "host/bench/FieldRows.h"

#include "host/app/Interruption.h"
#include "host/bench/BenchReport.h"
#include "host/plugin/ShapeNames.h"

#include <lumor/GfxHooks.h>
#include <lumor/SettingsFile.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lumor {

double FieldRows(const BenchRows& rows, BenchReport& report, bool quick)
{
    Line("\nField at 800x600, frames per second by draw path; speed-up = instanced fps / "
         "one-by-one fps (above 1: instancing is faster):");
    Line("%-14s %-8s %14s %15s %9s", "shape", "field", "instanced fps", "one-by-one fps",
         "speed-up");
    double defaultFieldMs = 0;
    const int fields[2] = {60, 130};
    // Quick mode stops after the 60x60 field. An interruption ends the inner loop, and the next
    // field size then draws nothing either.
    for (int f = 0; f < (quick ? 1 : 2); ++f) {
        for (int shape = 0; shape < kShapeCount && !Interrupted(); ++shape) {
            const std::vector<std::pair<const char*, int>> settings = {{LUMOR_KEY_OBJ_TYPE, shape},
                                                                       {LUMOR_KEY_TIME_RES,
                                                                        fields[f]},
                                                                       {LUMOR_KEY_SPECT_RES,
                                                                        fields[f]}};
            // The one-by-one path is the device without the "INST" format.
            auto timed = [&](lg::CapsProfile profile) {
                // The scope has to outlive the TimeFrames call, so it is a named local of the
                // lambda and not a temporary.
                const lg::SwitchScope scope(RowSwitches([&](lg::PlatformSwitches& switches) {
                    switches.frameTiming = lg::FrameTiming::Frames;
                    switches.capsProfile = profile;
                }));
                return TimeFrames(rows, {800, 600}, settings);
            };
            const RunResult instanced = timed(lg::CapsProfile::Real);
            const RunResult oneByOne = timed(lg::CapsProfile::Vs20NoInst);
            const std::string field = std::to_string(fields[f]) + "x" + std::to_string(fields[f]);
            auto fps = [](const RunResult& r) {
                char text[32];
                // The text "failed" has no conversion, so the number passed with it is ignored.
                // Testing ok first also keeps a failed run's frame time out of the division; 25 ms
                // gives "40.0".
                std::snprintf(text, sizeof text, r.ok ? "%.1f" : "failed",
                              r.ok ? 1000.0 / r.frameMs : 0.0);
                return std::string(text);
            };
            char speedUp[32] = "-";
            // Rates are the inverse of times, so the ratio is turned over: 30 ms one by one and 20
            // ms instanced give 1.50. The dash stays if either run failed.
            if (instanced.ok && oneByOne.ok)
                std::snprintf(speedUp, sizeof speedUp, "%.2f",
                              oneByOne.frameMs / instanced.frameMs);
            Line("%-14s %-8s %14s %15s %9s", ShapeTitle(shape).c_str(), field.c_str(),
                 fps(instanced).c_str(), fps(oneByOne).c_str(), speedUp);
            const std::string key = "field." + ShapeTitle(shape) + "." + field;
            if (instanced.ok)
                report.Add(key + ".instanced_fps", 1000.0 / instanced.frameMs);
            if (oneByOne.ok)
                report.Add(key + ".one_by_one_fps", 1000.0 / oneByOne.frameMs);
            // Field size 0 is measured in quick mode too, so the result does not depend on that
            // flag. It stays 0 when this run failed or an interruption came first.
            if (shape == 3 && f == 0 && instanced.ok)
                defaultFieldMs = instanced.frameMs;
        }
    }
    return defaultFieldMs;
}

}  // namespace lumor
