// The field at 800x600, each shape and field size, drawn instanced and one by one.
#pragma once

#include "host/bench/BenchRows.h"

namespace lumor {

class BenchReport;

// The ms of a frame of the default field and shape, instanced; 0 when it failed.
double FieldRows(const BenchRows& rows, BenchReport& report, bool quick);

}  // namespace lumor
