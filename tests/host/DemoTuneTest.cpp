/*
 * Synthesizes the demo tune and checks it twice: as samples, for repeatability, length and peak,
 * and as spectra, where a SpectrumAnalyzer steps through the clip and each band's lowest and
 * highest averages are compared.
 */
#include "host/audio/DemoTune.h"

#include "host/audio/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumor {

TEST(DemoTune, IsDeterministicAndInRange)
{
    const AudioClip a = SynthesizeDemoTune(3.0, 44100);
    const AudioClip b = SynthesizeDemoTune(3.0, 44100);
    EXPECT_EQ(a.SampleRate(), 44100);
    EXPECT_EQ(a.FrameCount(), 3 * 44100);
    EXPECT_EQ(a.Interleaved(), b.Interleaved());
    float peak = 0.0f;
    for (float s : a.Interleaved())
        peak = std::max(peak, std::abs(s));
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.3f);
    // Zero seconds gives an empty clip rather than an error.
    EXPECT_TRUE(SynthesizeDemoTune(0.0).Empty());
}

TEST(DemoTune, MovesEveryBandOfTheField)
{
    // The field averages 60 groups of 7 bins over the first 420; each group must
    // rise well above silence at some moment and fall back at another.
    const AudioClip tune = SynthesizeDemoTune(16.0, 48000);
    SpectrumAnalyzer analyzer;
    constexpr int kGroups = 60, kGroup = 7;
    double low[kGroups], high[kGroups];
    // The extremes start beyond reach, so the first spectrum replaces every low.
    std::fill(std::begin(low), std::end(low), 1e9);
    std::fill(std::begin(high), std::end(high), 0.0);
    uint8_t spectrum[SpectrumAnalyzer::kBinCount];
    // 1600 frames at 48000 are a thirtieth of a second: 16 seconds are 768000 frames and give 479
    // spectra, the end itself being left out.
    for (int64_t end = 1600; end < tune.FrameCount(); end += 1600) {
        analyzer.Compute(tune.Mono().data(), tune.FrameCount(), end, spectrum);
        for (int g = 0; g < kGroups; ++g) {
            double sum = 0.0;
            for (int j = 0; j < kGroup; ++j)
                sum += spectrum[g * kGroup + j];
            low[g] = std::min(low[g], sum / kGroup);
            high[g] = std::max(high[g], sum / kGroup);
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        EXPECT_GT(high[g], 20.0) << g;
        // A band that is loud throughout passes the check above but fails here.
        EXPECT_GT(high[g] - low[g], 15.0) << g;
    }
    EXPECT_GT(high[0], 120.0);  // the kick
}

}  // namespace lumor
