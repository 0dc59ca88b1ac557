// A moving spectrum that needs no audio: a few peaks drifting across the bands with a
// beat, the same for the same frame number.
#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>

namespace lumor {

void FillSyntheticSpectrum(int64_t frame, double fps, uint8_t out[kSpectrumBands]);

}  // namespace lumor
