#pragma once

#include <lumor/ModuleRecord.h>

#include <cstddef>
#include <cstdint>

struct AVTXContext;

namespace lumor {

// The 576-value spectrum a visualization module receives: the 1152 mono samples
// ending at the heard position, Hann-windowed, magnitudes of bins 1..576 scaled
// linearly so that a sine at -20 dBFS gives about 127, clamped to 0..255.
class SpectrumAnalyzer {
public:
    static constexpr int kWindowSize = 1152;
    static constexpr int kBinCount = kSpectrumBands;

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Uses mono[endSample - 1152, endSample); samples outside [0, sampleCount)
    // count as silence. Allocates nothing.
    void Compute(const float* mono, int64_t sampleCount, int64_t endSample, uint8_t out[kBinCount]);

    // Linear factor from bin magnitude to output value.
    static float Scale();

private:
    AVTXContext* tx_ = nullptr;
    void (*fn_)(AVTXContext*, void*, void*, ptrdiff_t) = nullptr;
    float* window_ = nullptr;  // Hann coefficients
    float* input_ = nullptr;   // windowed samples
    float* output_ = nullptr;  // kBinCount + 1 complex values
};

}  // namespace lumor
