#include "host/audio/SpectrumAnalyzer.h"

#include <cassert>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace lumor {
namespace {
constexpr double kPi = 3.14159265358979323846;
// A sine of amplitude A centred on a bin has magnitude A * N/2 * (Hann's mean 1/2).
constexpr float kReferenceAmplitude = 0.1f;  // -20 dBFS
constexpr float kReferenceValue = 127.0f;
}  // namespace

float SpectrumAnalyzer::Scale()
{
    return kReferenceValue / (kReferenceAmplitude * kWindowSize / 4.0f);
}

SpectrumAnalyzer::SpectrumAnalyzer()
{
    window_ = static_cast<float*>(av_malloc(sizeof(float) * kWindowSize));
    input_ = static_cast<float*>(av_malloc(sizeof(float) * (kWindowSize + 2)));
    output_ = static_cast<float*>(av_malloc(sizeof(float) * 2 * (kBinCount + 1)));
    const float scale = 1.0f;
    if (!window_ || !input_ || !output_ ||
        av_tx_init(&tx_, &fn_, AV_TX_FLOAT_RDFT, 0, kWindowSize, &scale, 0) < 0) {
        // Without a transform Compute reports silence rather than failing its caller.
        av_tx_uninit(&tx_);
        fn_ = nullptr;
    }
    if (window_) {
        // Periodic Hann, so a bin-centred sine leaks into exactly its two neighbours.
        for (int i = 0; i < kWindowSize; ++i)
            window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / kWindowSize));
    }
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    av_tx_uninit(&tx_);
    av_freep(&window_);
    av_freep(&input_);
    av_freep(&output_);
}

void SpectrumAnalyzer::Compute(const float* mono, int64_t sampleCount, int64_t endSample,
                               uint8_t out[kBinCount])
{
    assert(sampleCount == 0 || mono);
    if (!fn_) {
        std::memset(out, 0, kBinCount);
        return;
    }
    const int64_t start = endSample - kWindowSize;
    for (int i = 0; i < kWindowSize; ++i) {
        const int64_t at = start + i;
        const float s = (at >= 0 && at < sampleCount) ? mono[at] : 0.0f;
        input_[i] = s * window_[i];
    }
    fn_(tx_, output_, input_, sizeof(float));
    // The last bin's imaginary part is zero for a real input, and this FFmpeg's transform
    // leaves it unwritten: read as it was, the top band would show stale memory.
    output_[2 * kBinCount + 1] = 0.0f;

    const float scale = Scale();
    for (int bin = 1; bin <= kBinCount; ++bin) {
        const float re = output_[2 * bin];
        const float im = output_[2 * bin + 1];
        const float value = std::sqrt(re * re + im * im) * scale;
        // Written so that a NaN from bad input gives 0.
        out[bin - 1] = !(value > 0.0f)   ? 0
                       : value >= 254.5f ? 255
                                         : static_cast<uint8_t>(value + 0.5f);
    }
}

}  // namespace lumor
