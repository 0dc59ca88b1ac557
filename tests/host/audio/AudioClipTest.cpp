/*
 * Writes short sine tones in several audio formats, loads them back through AudioClip and checks
 * rate, length and loudness. It then damages files in different ways and checks the one-line error
 * that loading gives, and last checks slicing and the mono mix on a clip built in memory. The
 * format table drives the first test, while the truncating helper cuts files for the second. Each
 * file test makes its own files before loading them.
 */
#include "host/audio/AudioClip.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace lumor {

namespace {

// One row of the format test; a null container also leaves the codec unused.
struct Format {
    const char* file;
    const char* container;  // null: WAV written by hand
    const char* codec;
    int rate;
    double padding;  // seconds a codec may add or drop at the ends
};

// Rows with zero padding must come back at exactly the length written. The lossy ones get a
// tolerance in seconds, since their encoders work in whole blocks.
const Format kFormats[] = {
    {"tone.wav", nullptr, nullptr, 44100, 0.0},     {"tone.flac", "flac", "flac", 44100, 0.0},
    {"tone.mp3", "mp3", "libmp3lame", 44100, 0.06}, {"tone.ogg", "ogg", "libvorbis", 48000, 0.03},
    {"tone.opus", "opus", "libopus", 48000, 0.03},  {"tone.m4a", "ipod", "aac", 48000, 0.05},
};

// Root mean square over the half-open range from..to. The range must be non-empty and lie inside
// v, as neither is checked.
double Rms(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

// Keeps the leading fraction of the file, rounded down to whole bytes. All bytes are read before
// the path is reopened, because opening with trunc empties it. keep must not exceed 1, or the
// write would run past the buffer.
void Truncate(const std::string& path, double keep)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size() * keep));
}

}  // namespace

TEST(AudioClip, DecodesEachFormatToTheRightLengthAndRate)
{
    TestAudioFiles files;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.file);
        const double seconds = 1.5;
        const auto stereo = TestAudioFiles::Sine(440.0, 0.5, f.rate, int64_t(seconds * f.rate));
        const std::string path = files.Path(f.file);
        std::string error;
        if (f.container)
            ASSERT_TRUE(
                TestAudioFiles::WriteEncoded(path, f.container, f.codec, stereo, f.rate, error))
                << error;
        else
            ASSERT_TRUE(TestAudioFiles::WriteWav(path, stereo, f.rate));

        AudioClip clip;
        ASSERT_TRUE(AudioClip::Load(path, clip, error)) << error;
        EXPECT_EQ(clip.SampleRate(), f.rate);
        // The extra 1e-9 leaves room for floating-point rounding where the padding is zero.
        EXPECT_NEAR(clip.DurationSeconds(), seconds, f.padding + 1e-9);
        EXPECT_EQ(clip.Interleaved().size(), size_t(2 * clip.FrameCount()));
        // The tone survives: the middle's level is a 0.5 sine's (0.354), in the mono mix too.
        const size_t mid = size_t(clip.FrameCount() / 2);
        // 0.5 / sqrt(2) is 0.354. At 44100 Hz, 1.5 s is 66150 frames, so the window of 8000 around
        // frame 33075 stays well clear of padding at the ends.
        EXPECT_NEAR(Rms(clip.Mono(), mid - 4000, mid + 4000), 0.354, 0.03);
    }
}

TEST(AudioClip, BadFilesGiveOneClearLine)
{
    TestAudioFiles files;
    const auto stereo = TestAudioFiles::Sine(440.0, 0.5, 44100, 44100 * 4);
    std::string error;
    ASSERT_TRUE(TestAudioFiles::WriteWav(files.Path("cut.wav"), stereo, 44100));
    Truncate(files.Path("cut.wav"), 0.5);
    ASSERT_TRUE(
        TestAudioFiles::WriteEncoded(files.Path("cut.flac"), "flac", "flac", stereo, 44100, error));
    Truncate(files.Path("cut.flac"), 0.5);
    ASSERT_TRUE(
        TestAudioFiles::WriteEncoded(files.Path("cut.m4a"), "ipod", "aac", stereo, 44100, error));
    Truncate(files.Path("cut.m4a"), 0.5);
    std::ofstream(files.Path("noise.mp3"), std::ios::binary) << std::string(5000, '\x5a');
    // The temporary stream creates the file and closes it at the end of the statement, leaving
    // zero bytes.
    std::ofstream(files.Path("empty.ogg"), std::ios::binary);
    std::ofstream(files.Path("empty.mp3"), std::ios::binary);
    std::ofstream(files.Path("text.mp3"), std::ios::binary) << "a note, not a song\n";
    // Ogg and Opus cut inside their headers: FFmpeg's own word for it is "End of file".
    ASSERT_TRUE(TestAudioFiles::WriteEncoded(files.Path("head.ogg"), "ogg", "libvorbis", stereo,
                                             44100, error));
    Truncate(files.Path("head.ogg"), 0.02);
    ASSERT_TRUE(TestAudioFiles::WriteEncoded(files.Path("head.opus"), "opus", "libopus", stereo,
                                             48000, error));
    Truncate(files.Path("head.opus"), 0.001);

    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.mp3", "cannot decode missing.mp3: No such file or directory"},
        {"noise.mp3", "cannot decode noise.mp3: not an audio file FFmpeg can read"},
        {"empty.mp3", "cannot decode empty.mp3: not an audio file FFmpeg can read"},
        {"text.mp3", "cannot decode text.mp3: not an audio file FFmpeg can read"},
        {"empty.ogg", "cannot decode empty.ogg: "},
        {"head.ogg", "cannot decode head.ogg: the file is damaged"},
        {"head.opus", "cannot decode head.opus: the file is damaged"},
        {"cut.wav", "cannot decode cut.wav: file is truncated"},
        {"cut.flac", "cannot decode cut.flac: "},
        {"cut.m4a", "cannot decode cut.m4a: "},
    };
    for (const auto& c : cases) {
        // Starts with one frame in the clip, so that the Empty check below shows a failed load
        // clears old contents.
        AudioClip clip = AudioClip::FromInterleaved({0.1f, 0.2f}, 8000);
        error.clear();
        EXPECT_FALSE(AudioClip::Load(files.Path(c.file), clip, error)) << c.file;
        // The message names the whole path, as it was given.
        std::string message = c.message;
        // The table holds bare names; this swaps in the full path right after the fixed prefix.
        message.replace(std::strlen("cannot decode "), std::strlen(c.file), files.Path(c.file));
        // rfind from position 0 matches only at the start, so rows ending in a colon and space
        // leave the reason open.
        EXPECT_EQ(error.rfind(message, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(clip.Empty()) << c.file;
    }
}

TEST(AudioClip, SliceAndMono)
{
    std::vector<float> stereo;
    for (int i = 0; i < 1000; ++i) {
        // The left channel is a ramp, so a sample's value tells its frame: 0.2 is frame 200. With
        // the right silent, mono is half the left, 0.25 at frame 500.
        stereo.push_back(float(i) / 1000.0f);
        stereo.push_back(0.0f);
    }
    const AudioClip clip = AudioClip::FromInterleaved(std::move(stereo), 100);
    EXPECT_DOUBLE_EQ(clip.DurationSeconds(), 10.0);
    EXPECT_FLOAT_EQ(clip.Mono()[500], 0.25f);

    // At 100 Hz, 2.0 s is frame 200. A negative duration runs to the end, 9.5 s plus 5 s is cut to
    // the last 50 frames, a negative start moves to 0 with its duration kept whole, and a start
    // past the end gives an empty clip.
    const struct {
        double start, duration;
        int64_t first, frames;
    } cases[] = {
        {2.0, 3.0, 200, 300}, {0.0, -1.0, 0, 1000}, {9.5, 5.0, 950, 50},
        {-3.0, 1.0, 0, 100},  {20.0, 1.0, 0, 0},
    };
    for (const auto& c : cases) {
        const AudioClip part = clip.Slice(c.start, c.duration);
        EXPECT_EQ(part.FrameCount(), c.frames) << c.start;
        EXPECT_EQ(part.SampleRate(), 100);
        // An empty slice has no first sample to read.
        if (c.frames > 0) {
            EXPECT_FLOAT_EQ(part.Interleaved()[0], float(c.first) / 1000.0f) << c.start;
        }
    }
}

}  // namespace lumor
