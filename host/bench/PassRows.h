// The passes of a frame, each timed to its end, and the serial share of a frame: what the
// drawing thread does itself while llvmpipe's raster threads wait for it.
#pragma once

#include "host/bench/BenchRows.h"

#include <vector>

namespace lumor {

class BenchReport;

// The post pass alone at a size, the ceiling of what any frame there can cost.
struct PostOnlyCeiling {
    FrameSize size;
    double fps = 0;  // 0 when it was not measured
};

// The pass rows at 800x600 and 1280x960.
std::vector<PostOnlyCeiling> PassRows(const BenchRows& rows, BenchReport& report);
// One context and split over `contexts`, at 800x600 and 1280x720.
void SerialRows(const BenchRows& rows, BenchReport& report, int contexts);

}  // namespace lumor
