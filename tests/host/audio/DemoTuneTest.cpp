/*
 * Checks the generated tune both as a whole clip and as a stream. The clip serves as the
 * reference: the stream, read in uneven blocks and after seeks, must reproduce it sample for
 * sample. A last test feeds the clip through the spectrum analyzer in steps and requires each
 * group of bins to rise and fall.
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
    // Compared without tolerance, so synthesis must not depend on random numbers or on state left
    // by an earlier run.
    EXPECT_EQ(a.Interleaved(), b.Interleaved());
    float peak = 0.0f;
    for (float s : a.Interleaved())
        peak = std::max(peak, std::abs(s));
    // Below 1.0 nothing reaches full scale; above 0.3 the tune is clearly audible.
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.3f);
    EXPECT_TRUE(SynthesizeDemoTune(0.0).Empty());
}

TEST(DemoTune, AStreamReadInBlocksAndAfterSeeksGivesTheSameSamples)
{
    const AudioClip whole = SynthesizeDemoTune(3.5, 8000);
    const std::vector<float>& expected = whole.Interleaved();
    DemoTune tune(3.5, 8000);
    std::string error;
    // Room for 777 stereo frames, the largest step below.
    std::vector<float> block(2 * 777);
    // Odd block sizes, and seeks back, forward past what was made, and to the end.
    const struct {
        // The tune has 28000 frames. The read at 7999 straddles the one-second mark, and the
        // following -1 continues from 8001; the seek to 28000 must yield no frames, and 9000 then
        // shows that the stream still works after its end.
        int64_t seekTo;  // -1: read on from where it is
        int64_t frames;
    } steps[] = {{-1, 777}, {-1, 777}, {100, 300},   {23999, 777}, {7999, 2},
                 {-1, 5},   {0, 777},  {28000, 777}, {9000, 1}};
    int64_t at = 0;
    for (const auto& step : steps) {
        if (step.seekTo >= 0) {
            ASSERT_TRUE(tune.Seek(step.seekTo, error));
            at = step.seekTo;
        }
        const int64_t got = tune.Read(block.data(), step.frames, error);
        // A read comes up short only where the tune ends, so the expected count is what remains,
        // limited to 0 and the request.
        ASSERT_EQ(got, std::clamp<int64_t>(whole.FrameCount() - at, 0, step.frames)) << at;
        for (int64_t i = 0; i < 2 * got; ++i)
            ASSERT_EQ(block[i], expected[2 * at + i]) << "frame " << at + i / 2;
        at += got;
    }
    ASSERT_TRUE(tune.Seek(whole.FrameCount(), error));
    EXPECT_EQ(tune.Read(block.data(), 10, error), 0);  // at the end
}

TEST(DemoTune, MovesEveryBandOfTheField)
{
    // The field averages 60 groups of 7 bins over the first 420; each group must
    // rise well above silence at some moment and fall back at another.
    const AudioClip tune = SynthesizeDemoTune(16.0, 48000);
    SpectrumAnalyzer analyzer;
    constexpr int kGroups = 60, kGroup = 7;
    double low[kGroups], high[kGroups];
    std::fill(std::begin(low), std::end(low), 1e9);
    std::fill(std::begin(high), std::end(high), 0.0);
    uint8_t spectrum[SpectrumAnalyzer::kBinCount];
    // 1600 samples are 1/30 s at 48000, which gives 479 windows over the 16 s.
    for (int64_t end = 1600; end < tune.FrameCount(); end += 1600) {
        analyzer.Compute(tune.Mono().data(), tune.FrameCount(), end, spectrum);
        for (int g = 0; g < kGroups; ++g) {
            double sum = 0.0;
            // Group g covers entries 7g to 7g + 6, so the last group ends at entry 419.
            for (int j = 0; j < kGroup; ++j)
                sum += spectrum[g * kGroup + j];
            low[g] = std::min(low[g], sum / kGroup);
            high[g] = std::max(high[g], sum / kGroup);
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        EXPECT_GT(high[g], 20.0) << g;
        // A steadily loud band would pass the check on its peak alone; the difference proves that
        // it moves.
        EXPECT_GT(high[g] - low[g], 15.0) << g;
    }
    EXPECT_GT(high[0], 120.0);  // the kick
}

}  // namespace lumor
