#include "host/audio/AudioDecoder.h"

#include "host/audio/AudioClip.h"
#include "host/audio/ClipStream.h"
#include "host/audio/DemoTune.h"
#include "host/audio/OfflineClip.h"
#include "host/audio/SpectrumAnalyzer.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace lumor {
namespace {

// A mono 8-bit WAV of `seconds` at 8 kHz whose samples count up and wrap, so a frame's
// value tells where it is; written in blocks, so the test itself holds little.
bool WriteLongWav(const std::string& path, int64_t seconds)
{
    constexpr uint32_t kRate = 8000;
    const uint32_t dataBytes = static_cast<uint32_t>(seconds * kRate);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate);
    u16(1);
    u16(8);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<uint8_t> block(kRate);
    for (int64_t s = 0; s < seconds; ++s) {
        for (uint32_t i = 0; i < kRate; ++i)
            block[i] = static_cast<uint8_t>(s * kRate + i);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    return std::fclose(f) == 0;
}

// What the program has taken from the heap now, in bytes.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

}  // namespace

// An hour of audio is 230 MB as stereo float; heard to its end, the render's source,
// the length pre-pass and a player's seek hold no more than a few blocks of it.
TEST(AudioDecoder, ALongSongIsReadInBoundedMemory)
{
    TestAudioFiles files;
    const std::string path = files.Path("hour.wav");
    ASSERT_TRUE(WriteLongWav(path, 3600));
    const size_t before = HeapInUse();
    size_t peak = before;

    int64_t frames = 0;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(AudioDecoder::Measure(path, frames, rate, error)) << error;
    EXPECT_EQ(frames, 3600 * 8000);
    EXPECT_EQ(rate, 8000);

    AudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(path, error)) << error;
    EXPECT_EQ(decoder.LengthFrames(), 3600 * 8000);
    {
        OfflineClip clip(decoder, "hour");
        uint8_t spectrum[SpectrumAnalyzer::kBinCount];
        for (int64_t now = 0; now <= frames; now += 8000 * 30) {
            ASSERT_TRUE(clip.HearUpTo(now, error)) << error;
            clip.Spectrum(spectrum);
            peak = std::max(peak, HeapInUse());
        }
        EXPECT_FALSE(clip.Finished());
        ASSERT_TRUE(clip.HearUpTo(frames + 1, error)) << error;
        EXPECT_TRUE(clip.Finished());
    }
    // A seek goes straight there, and the frame read is the one asked for: its value is
    // its number's low byte, at the gain the mono-to-stereo mix gave frame 0.
    AudioDecoder seeker;
    ASSERT_TRUE(seeker.Open(path, error)) << error;
    float first[2];
    ASSERT_EQ(seeker.Read(first, 1, error), 1);
    const float gain = -first[0];  // frame 0 holds byte 0, the most negative value
    const int64_t target = 1800LL * 8000 + 77;
    ASSERT_TRUE(seeker.Seek(target, error)) << error;
    float stereo[2];
    ASSERT_EQ(seeker.Read(stereo, 1, error), 1);
    EXPECT_EQ(seeker.Position(), target + 1);
    EXPECT_NEAR(stereo[0], gain * ((target % 256) - 128) / 128.0f, 1e-6);
    peak = std::max(peak, HeapInUse());
    EXPECT_LT(peak - before, size_t{8} << 20) << "the decoder held " << (peak - before) << " bytes";
}

// Seeks land on the frame asked for: exactly for PCM and FLAC, and reading on after a
// seek back to the start gives the first read's samples again.
TEST(AudioDecoder, SeeksLandOnTheFrameAskedFor)
{
    TestAudioFiles files;
    const int rate = 44100;
    const std::vector<float> stereo = TestAudioFiles::Sine(441.0, 0.5, rate, rate * 3);
    std::string error;
    ASSERT_TRUE(TestAudioFiles::WriteWav(files.Path("tone.wav"), stereo, rate));
    ASSERT_TRUE(
        TestAudioFiles::WriteEncoded(files.Path("tone.flac"), "flac", "flac", stereo, rate, error))
        << error;
    for (const char* name : {"tone.wav", "tone.flac"}) {
        SCOPED_TRACE(name);
        AudioClip whole;
        ASSERT_TRUE(AudioClip::Load(files.Path(name), whole, error)) << error;
        AudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(files.Path(name), error)) << error;
        std::vector<float> got(2 * 500);
        for (int64_t target : {int64_t{100000}, int64_t{7}, int64_t{rate * 2 + 333}, int64_t{0}}) {
            ASSERT_TRUE(decoder.Seek(target, error)) << error;
            EXPECT_EQ(decoder.Position(), target);
            ASSERT_EQ(decoder.Read(got.data(), 500, error), 500);
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(got[i], whole.Interleaved()[2 * target + i]) << "at " << target;
        }
        ASSERT_TRUE(decoder.Seek(rate * 10, error));  // past the end
        EXPECT_EQ(decoder.Read(got.data(), 500, error), 0);
    }
}

// The offline render's source gives, frame by frame, the spectrum the whole clip in
// memory gave, so renders stay byte-identical.
// What decodes is the song, whatever a header claims: a WAV written to a pipe, whose sizes
// say 0xFFFFFFFF, is read to its end, and an MP3 cut short of its Xing header's length
// gives the frames it holds with one warning. A WAV cut short of the size it states is
// still refused.
TEST(AudioDecoder, TheAudioIsTrustedOverAHeaderThatClaimsMore)
{
    TestAudioFiles files;
    constexpr int kRate = 44100;
    const auto stereo = TestAudioFiles::Sine(440.0, 0.5, kRate, kRate * 2 + 123);
    std::string error;
    ASSERT_TRUE(TestAudioFiles::WriteWav(files.Path("pipe.wav"), stereo, kRate));
    {
        std::fstream wav(files.Path("pipe.wav"), std::ios::in | std::ios::out | std::ios::binary);
        std::string head(64, '\0');
        wav.read(head.data(), 64);
        const size_t data = head.find("data");
        ASSERT_NE(data, std::string::npos);
        for (size_t at : {size_t{4}, data + 4}) {
            wav.seekp(static_cast<std::streamoff>(at));
            wav.write("\xff\xff\xff\xff", 4);
        }
    }
    ASSERT_TRUE(TestAudioFiles::WriteEncoded(files.Path("whole.mp3"), "mp3", "libmp3lame", stereo,
                                             kRate, error))
        << error;
    ASSERT_TRUE(TestAudioFiles::WriteWav(files.Path("cut.wav"), stereo, kRate));
    for (const char* name : {"whole.mp3", "cut.wav"}) {
        std::ifstream in(files.Path(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(files.Path(std::string("half-") + name), std::ios::binary)
            << bytes.substr(0, bytes.size() / 2);
    }
    const struct {
        const char* file;
        bool ok;
        double seconds;
        bool warns;
    } cases[] = {
        {"pipe.wav", true, (kRate * 2 + 123) / double(kRate), false},
        {"whole.mp3", true, 2.0, false},
        {"half-whole.mp3", true, 1.0, true},
        {"half-cut.wav", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int64_t frames = 0;
        int rate = 0;
        std::string warning;
        error.clear();
        EXPECT_EQ(AudioDecoder::Measure(files.Path(c.file), frames, rate, error, nullptr, &warning),
                  c.ok)
            << error;
        if (!c.ok) {
            EXPECT_NE(error.find("truncated"), std::string::npos) << error;
            continue;
        }
        EXPECT_NEAR(double(frames) / rate, c.seconds, 0.06);
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
        if (c.warns) {
            EXPECT_NE(warning.find(c.file), std::string::npos) << warning;
        }
        // Read as a stream, it gives the same frames and no error.
        AudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(files.Path(c.file), error)) << error;
        std::vector<float> block(2 * 4096);
        int64_t read = 0;
        for (int64_t got = 1; got > 0; read += std::max<int64_t>(got, 0)) {
            got = decoder.Read(block.data(), 4096, error);
            ASSERT_GE(got, 0) << error;
        }
        EXPECT_EQ(read, frames);
    }
}

TEST(OfflineClip, GivesTheSpectrumOfTheWholeClipAtEachFrame)
{
    const AudioClip whole = SynthesizeDemoTune(2.0, 44100);
    DemoTune tune(2.0, 44100);
    OfflineClip clip(tune, "demo");
    SpectrumAnalyzer analyzer;
    uint8_t expected[SpectrumAnalyzer::kBinCount];
    uint8_t got[SpectrumAnalyzer::kBinCount];
    std::string error;
    // 30 fps steps, the first ones shorter than the window, and past the end.
    for (int64_t frame = 0; frame < 70; ++frame) {
        const int64_t end = frame * 44100 / 30;
        ASSERT_TRUE(clip.HearUpTo(end, error)) << error;
        clip.Spectrum(got);
        analyzer.Compute(whole.Mono().data(), whole.FrameCount(), end, expected);
        ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0) << "frame " << frame;
    }
    EXPECT_TRUE(clip.Finished());
}

}  // namespace lumor
