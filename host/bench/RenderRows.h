// Offline renders as a user runs them: `lumor render` of the demo tune to an MP4, with
// one worker and with the default number, and a second late in a long song against the
// first.
#pragma once

#include "host/bench/PassRows.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumor {

class BenchReport;

// A `lumor render` of the demo tune to an MP4 in `folder`, with `extra` options; its
// wall-clock seconds, or -1.
double RenderSeconds(const std::string& pluginPath, FrameSize size,
                     const std::vector<std::string>& extra, const std::filesystem::path& folder);

// At each size of `ceilings`, set against its post-only ceiling.
void RenderRows(const std::string& pluginPath, BenchReport& report,
                const std::vector<PostOnlyCeiling>& ceilings, bool quick,
                const std::filesystem::path& scratch);
void LateSecondRow(const std::string& pluginPath, BenchReport& report,
                   const std::filesystem::path& scratch);

}  // namespace lumor
