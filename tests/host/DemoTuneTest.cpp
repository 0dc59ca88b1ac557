#include "host/audio/DemoTune.h"

#include "host/audio/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(DemoTune, IsDeterministicAndInRange)
{
    const AudioClip a = DemoTune::Synthesize(3.0, 44100);
    const AudioClip b = DemoTune::Synthesize(3.0, 44100);
    EXPECT_EQ(a.SampleRate(), 44100);
    EXPECT_EQ(a.FrameCount(), 3 * 44100);
    EXPECT_EQ(a.Interleaved(), b.Interleaved());
    float peak = 0.0f;
    for (float s : a.Interleaved())
        peak = std::max(peak, std::abs(s));
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.3f);
    EXPECT_TRUE(DemoTune::Synthesize(0.0).Empty());
}

TEST(DemoTune, MovesLowMidAndHighBands)
{
    // Over the tune each band's level must both reach something and vary.
    const AudioClip tune = DemoTune::Synthesize(16.0, 48000);
    SpectrumAnalyzer analyzer;
    struct Band {
        int first, last;
        double low = 1e9, high = 0.0;
    } bands[] = {{1, 6}, {10, 60}, {120, 400}};
    uint8_t spectrum[SpectrumAnalyzer::kBinCount];
    for (int64_t end = 2400; end < tune.FrameCount(); end += 2400) {
        analyzer.Compute(tune.Mono().data(), tune.FrameCount(), end, spectrum);
        for (Band& band : bands) {
            double sum = 0.0;
            for (int bin = band.first; bin <= band.last; ++bin)
                sum += spectrum[bin - 1];
            const double mean = sum / (band.last - band.first + 1);
            band.low = std::min(band.low, mean);
            band.high = std::max(band.high, mean);
        }
    }
    for (const Band& band : bands) {
        SCOPED_TRACE(band.first);
        EXPECT_GT(band.high, 4.0);
        EXPECT_GT(band.high - band.low, 3.0);
    }
}
