// `lumor bench`: every frame-rate figure comes from the plug-in as the host loads it
// (PluginHost and Lumor.so, through OfflineRenderer); the update's processor time alone
// is the micro-benchmark's, in bench/.
#pragma once

#include <string>

namespace lumor {

struct BenchOptions {
    std::string pluginPath;
    int frames = 30;  // measured frames a row
    bool quick = false;
    bool playOnly = false;  // the serial share and the play rows only
    std::string jsonPath;   // empty: no report file
};

// Measures and prints every row in turn; the exit status.
int RunBench(const BenchOptions& options);

}  // namespace lumor
