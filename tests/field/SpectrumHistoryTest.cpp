/*
 * Checks the ring of past spectra: how a frame of bytes is reduced to band means and a volume, and
 * how rows are found again by age. Allocate fixes the number of bands and rows and, from the
 * bands, how many bytes go into each mean. AddFrame writes the row at the write position and
 * replaces the volume, but leaves the position alone. Advance moves on to the next row and wraps
 * at the end, so a caller adds a frame first and advances before the next one. Age 0 is the row at
 * the write position, and higher ages step backwards from it.
 */
#include "field/SpectrumHistory.h"
#include <lumor/ModuleRecord.h>

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

using Spectrum = std::array<uint8_t, kSpectrumBands>;

// The byte value restarts at 0 from index 256, so index 413 holds 157. Neighbouring bytes differ,
// which makes a shifted group visible in its mean.
Spectrum Ramp()
{
    Spectrum s;
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i % 256);
    return s;
}

TEST(SpectrumHistory, GroupSizeTruncatesBeforeSubtracting)
{
    // The sizes fit 480 / bands - 1 in integer division: 480 / 61 gives 7, so 6 bytes a group, and
    // 480 / 100 gives 4, so 3.
    const struct {
        int32_t bands;
        int32_t groupSize;
    } cases[] = {{20, 23}, {60, 7}, {61, 6}, {96, 4}, {100, 3}, {130, 2}, {240, 1}, {1, 479}};
    for (const auto& c : cases) {
        SpectrumHistory history;
        // Before Allocate the group size is 1, not 0.
        EXPECT_EQ(history.GetGroupSize(), 1);
        history.Allocate(c.bands, 3);
        EXPECT_EQ(history.GetGroupSize(), c.groupSize) << c.bands << " bands";
        EXPECT_EQ(history.GetBandCount(), c.bands);
        EXPECT_EQ(history.GetRowCount(), 3);
        EXPECT_EQ(history.GetWritePos(), 0);
    }
}

TEST(SpectrumHistory, BandsAreMeansOfAdjacentGroups)
{
    SpectrumHistory history;
    // 60 groups of 7 bytes cover bytes 0 to 419, so the tail from 420 on is left out of both bands
    // and volume.
    history.Allocate(60, 4);
    Spectrum spectrum = Ramp();
    history.AddFrame(spectrum.data());
    const float* row = history.GetRowByAge(0);
    EXPECT_FLOAT_EQ(row[0], 3.0f);     // bytes 0 to 6
    EXPECT_FLOAT_EQ(row[1], 10.0f);    // bytes 7 to 13
    EXPECT_FLOAT_EQ(row[59], 160.0f);  // bytes 413 to 419: 157 to 163 after the wrap at 256

    // Bytes past the last group have no effect.
    Spectrum louder = spectrum;
    std::fill(louder.begin() + 420, louder.end(), 255);
    float volume = history.GetVolume();
    // There is no Advance in between, so this frame overwrites the same row and age 0 shows the
    // new data.
    history.AddFrame(louder.data());
    EXPECT_FLOAT_EQ(history.GetRowByAge(0)[59], 160.0f);
    EXPECT_FLOAT_EQ(history.GetVolume(), volume);
}

TEST(SpectrumHistory, VolumeIsAHundredTimesTheMeanLevel)
{
    SpectrumHistory history;
    history.Allocate(60, 2);
    EXPECT_EQ(history.GetVolume(), 0.0f);
    Spectrum spectrum;
    spectrum.fill(255);
    history.AddFrame(spectrum.data());
    EXPECT_FLOAT_EQ(history.GetVolume(), 25500.0f);
    EXPECT_FLOAT_EQ(history.GetRowByAge(0)[30], 255.0f);
    spectrum.fill(0);
    // Silence brings the volume straight to zero: nothing of the loud frame is carried over.
    history.AddFrame(spectrum.data());
    EXPECT_EQ(history.GetVolume(), 0.0f);
    EXPECT_EQ(history.GetRowByAge(0)[30], 0.0f);

    // Half the bands at 100, half at 0: a mean level of 50.
    SpectrumHistory two;
    two.Allocate(2, 1);  // groups of 239 bytes
    // The array is still all zero from the step above, so the second group of 239 bytes stays at
    // 0. The bands are 100 and 0, their mean is 50 and the volume 5000.
    std::fill(spectrum.begin(), spectrum.begin() + 239, 100);
    two.AddFrame(spectrum.data());
    EXPECT_FLOAT_EQ(two.GetVolume(), 5000.0f);
}

TEST(SpectrumHistory, RowsByAgeWalkTheRingBackwards)
{
    SpectrumHistory history;
    history.Allocate(20, 4);
    for (int32_t age = 0; age < 4; ++age) {
        for (int32_t band = 0; band < 20; ++band)
            EXPECT_EQ(history.GetRowByAge(age)[band], 0.0f);  // unwritten rows are silent
    }
    // Frame k has every byte k; after frames 1, 2, 3 (each followed by Advance) and 4,
    // the newest row holds 4 and the oldest the zeros of the start.
    for (uint8_t level = 1; level <= 4; ++level) {
        Spectrum spectrum;
        spectrum.fill(level);
        history.AddFrame(spectrum.data());
        // The last frame is left without an Advance. One more would wrap the position to row 0,
        // and age 0 would then show level 1 instead of 4.
        if (level < 4)
            history.Advance();
    }
    EXPECT_EQ(history.GetWritePos(), 3);
    const float expected[] = {4, 3, 2, 1};
    for (int32_t age = 0; age < 4; ++age)
        EXPECT_FLOAT_EQ(history.GetRowByAge(age)[7], expected[age]) << "age " << age;
}

TEST(SpectrumHistory, AgeOneAtTheStartIsTheLastRow)
{
    SpectrumHistory history;
    history.Allocate(20, 5);
    const float* row0 = history.GetRowByAge(0);
    // At write position 0, one step back wraps to row 4 of 5 instead of index -1.
    const float* last = history.GetRowByAge(1);
    EXPECT_NE(row0, last);
    history.Advance();
    EXPECT_EQ(history.GetRowByAge(1), row0);
    for (int i = 0; i < 4; ++i)
        history.Advance();
    // Five advances in a ring of five rows return to the start. The row pointers compare equal
    // afterwards, so advancing moves the position and not the data.
    EXPECT_EQ(history.GetWritePos(), 0);
    EXPECT_EQ(history.GetRowByAge(0), row0);
    history.Advance();
    history.Advance();
    history.Advance();
    history.Advance();
    EXPECT_EQ(history.GetRowByAge(0), last);  // writePos 4, the last row
}

TEST(SpectrumHistory, ReleaseIsSafeAlways)
{
    SpectrumHistory never;
    // Release has to work on a history that was never allocated, and again on one already
    // released. There are no expectations: finishing without a crash is the test.
    never.Release();
    never.Release();
    SpectrumHistory used;
    used.Allocate(60, 60);
    used.Release();
    used.Release();
}

}  // namespace
