// The spectrum's cost as play mode computes it once per frame, and play mode's latency
// from a sample heard to its frame shown.
#pragma once

namespace lumor {

class BenchReport;

// `drawingMs`: a frame of the default field.
void SpectrumRows(BenchReport& report, bool quick, double drawingMs);

}  // namespace lumor
