// The GStreamer element against one render worker: the same song, size and frames,
// through lumorvis in gst-launch-1.0 and through `lumor render --jobs 1`.
#pragma once

#include <filesystem>
#include <string>

namespace lumor {

class BenchReport;

void ElementRow(const std::string& pluginPath, BenchReport& report, bool quick,
                const std::filesystem::path& scratch);

}  // namespace lumor
