#include "host/audio/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumor {

namespace {

constexpr int N = SpectrumAnalyzer::kWindowSize;

// A sine centred on bin k of the 1152-point transform.
std::vector<float> BinSine(std::vector<float> base, int bin, double amplitude, int64_t startAt = 0)
{
    for (size_t i = static_cast<size_t>(startAt); i < base.size(); ++i)
        base[i] += static_cast<float>(amplitude * std::sin(2.0 * M_PI * bin * double(i) / N));
    return base;
}

struct Result {
    uint8_t v[SpectrumAnalyzer::kBinCount];
    int At(int bin) const { return v[bin - 1]; }  // the output starts at bin 1
};

Result Spectrum(const std::vector<float>& mono, int64_t end)
{
    SpectrumAnalyzer analyzer;
    Result r;
    analyzer.Compute(mono.data(), static_cast<int64_t>(mono.size()), end, r.v);
    return r;
}

}  // namespace

TEST(SpectrumAnalyzer, SilenceAndNothingGiveZeros)
{
    const std::vector<float> silence(4 * N, 0.0f);
    for (int64_t end : {int64_t(0), int64_t(N), int64_t(3 * N), int64_t(100 * N), int64_t(-5)}) {
        const Result r = Spectrum(silence, end);
        EXPECT_TRUE(std::all_of(std::begin(r.v), std::end(r.v), [](uint8_t x) { return x == 0; }))
            << end;
    }
    SpectrumAnalyzer analyzer;
    uint8_t out[SpectrumAnalyzer::kBinCount];
    std::fill(std::begin(out), std::end(out), uint8_t(9));
    analyzer.Compute(nullptr, 0, 5000, out);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t x) { return x == 0; }));
}

TEST(SpectrumAnalyzer, MinusTwentyDbSineGivesAbout127WithFallingNeighbours)
{
    for (int bin : {3, 40, 100, 300, 550}) {
        const std::vector<float> mono = BinSine(std::vector<float>(2 * N), bin, 0.1);
        const Result r = Spectrum(mono, 2 * N);
        EXPECT_NEAR(r.At(bin), 127, 2) << bin;
        EXPECT_NEAR(r.At(bin - 1), 64, 2) << bin;  // Hann: half at the adjacent bins
        EXPECT_NEAR(r.At(bin + 1), 64, 2) << bin;
        EXPECT_LE(r.At(bin - 2), 1) << bin;
        EXPECT_LE(r.At(bin + 2), 1) << bin;
        EXPECT_EQ(*std::max_element(std::begin(r.v), std::end(r.v)), r.At(bin)) << bin;
    }
}

TEST(SpectrumAnalyzer, FullScaleSineSaturates)
{
    const Result r = Spectrum(BinSine(std::vector<float>(N), 64, 1.0), N);
    EXPECT_EQ(r.At(64), 255);
    EXPECT_EQ(r.At(63), 255);
    EXPECT_LE(r.At(70), 1);
}

TEST(SpectrumAnalyzer, TwoSinesGiveTwoPeaks)
{
    const std::vector<float> mono = BinSine(BinSine(std::vector<float>(N), 20, 0.1), 200, 0.05);
    const Result r = Spectrum(mono, N);
    EXPECT_NEAR(r.At(20), 127, 2);
    EXPECT_NEAR(r.At(200), 64, 2);
    for (int bin = 1; bin <= SpectrumAnalyzer::kBinCount; ++bin) {
        if (std::abs(bin - 20) > 1 && std::abs(bin - 200) > 1) {
            EXPECT_LE(r.At(bin), 1) << bin;
        }
    }
}

TEST(SpectrumAnalyzer, WindowEndsAtTheGivenSample)
{
    // A tone starting at sample 10000: a window ending before it sees nothing;
    // moving the end later by a latency correction brings the tone in.
    const int64_t onset = 10000;
    const std::vector<float> mono = BinSine(std::vector<float>(20000), 50, 0.1, onset);
    EXPECT_EQ(Spectrum(mono, onset).At(50), 0);
    EXPECT_EQ(Spectrum(mono, onset - 480).At(50), 0);
    const int partial = Spectrum(mono, onset + N / 2).At(50);
    EXPECT_GT(partial, 20);
    EXPECT_LT(partial, 110);
    EXPECT_NEAR(Spectrum(mono, onset + N).At(50), 127, 2);

    // An impulse counts exactly while it lies inside [end - 1152, end).
    std::vector<float> impulse(5000, 0.0f);
    impulse[3000] = 1.0f;
    EXPECT_EQ(Spectrum(impulse, 3000).At(10), 0);
    EXPECT_EQ(Spectrum(impulse, 3000 + N + 1).At(10), 0);
    // Near the window's middle the Hann weight is ~1 and every bin sees it.
    EXPECT_GT(Spectrum(impulse, 3000 + N / 2).At(10), 3);
}

TEST(SpectrumAnalyzer, ClipEdgesCountAsSilence)
{
    // A window hanging over the end of the clip sees zeros there, not stale memory.
    const std::vector<float> mono = BinSine(std::vector<float>(N), 30, 0.1);
    const int atEnd = Spectrum(mono, N).At(30);
    const int overEnd = Spectrum(mono, N + N / 2).At(30);
    const int beforeStart = Spectrum(mono, N / 2).At(30);
    EXPECT_NEAR(atEnd, 127, 2);
    EXPECT_LT(overEnd, atEnd);
    EXPECT_GT(overEnd, 0);
    EXPECT_NEAR(beforeStart, overEnd, 2);
}

}  // namespace lumor
