/*
 * Checks how output settings are read from names and how unfit ones are refused. ContainerOf and
 * ParseCodec return whether they knew the name and give the value through a reference; Check
 * returns an empty string for usable settings, or the reason against them. Its answer also depends
 * on the encoders that the FFmpeg in use has, asked for through the static function pointer
 * encoderPresent. The refusal test therefore skips codecs without an encoder, and the last test
 * puts its own functions in that pointer.
 */
#include "host/video/VideoFormat.h"

#include <gtest/gtest.h>

using lumor::VideoCodec;
using lumor::VideoContainer;
using lumor::VideoFormat;

TEST(VideoFormat, TheExtensionNamesTheContainer)
{
    // Case is ignored and only what follows the last dot of the last path part counts: a dot in a
    // folder's name does not, and a dot at the very end leaves no extension.
    const struct {
        const char* path;
        bool known;
        VideoContainer container;
    } cases[] = {
        {"song.mp4", true, VideoContainer::Mp4},
        {"out/Song.MKV", true, VideoContainer::Mkv},
        {"a.b.webm", true, VideoContainer::Webm},
        {"clip.mov", true, VideoContainer::Mov},
        {"song.avi", false, {}},
        {"frames", false, {}},
        {"v1.mp4/frames", false, {}},
        {".mp4", true, VideoContainer::Mp4},
        {"song.mp4.", false, {}},
    };
    for (const auto& c : cases) {
        VideoContainer got{};
        EXPECT_EQ(VideoFormat::ContainerOf(c.path, got), c.known) << c.path;
        // For an unknown name only the return value is checked, as {} in the table is just a
        // filler.
        if (c.known) {
            EXPECT_EQ(got, c.container) << c.path;
        }
    }
}

TEST(VideoFormat, CodecNamesAndAliases)
{
    const struct {
        const char* name;
        bool known;
        VideoCodec codec;
    } cases[] = {
        {"h264", true, VideoCodec::H264},
        {"H264", true, VideoCodec::H264},
        {"x264", true, VideoCodec::H264},
        {"hevc", true, VideoCodec::Hevc},
        {"h265", true, VideoCodec::Hevc},
        {"vp9", true, VideoCodec::Vp9},
        {"av1", true, VideoCodec::Av1},
        {"vp8", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        VideoCodec got{};
        EXPECT_EQ(VideoFormat::ParseCodec(c.name, got), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(got, c.codec) << c.name;
        }
    }
}

// Each refusal is one line that says what would work instead.
TEST(VideoFormat, BadCombinationsAreRefusedWithWhatFits)
{
    VideoFormat vp9InMov;
    vp9InMov.container = VideoContainer::Mov;
    vp9InMov.codec = VideoCodec::Vp9;
    // Only the container is set; the expected message shows that the codec is h264 by default.
    VideoFormat h264InWebm;
    h264InWebm.container = VideoContainer::Webm;
    VideoFormat crfTooHigh;
    // One above the top of the h264 range; 51 itself is accepted further down.
    crfTooHigh.crf = 52;
    VideoFormat presetOnVp9;
    presetOnVp9.codec = VideoCodec::Vp9;
    // A .webm file can hold vp9, which leaves the preset as the only thing to refuse.
    presetOnVp9.container = VideoContainer::Webm;
    presetOnVp9.preset = "fast";
    VideoFormat unknownPreset;
    unknownPreset.preset = "quick";
    VideoFormat tinyAudio;
    tinyAudio.audioKbps = 8;
    const struct {
        const char* name;
        const VideoFormat& format;
        const char* says;
    } cases[] = {
        {"vp9 in mov", vp9InMov, "a .mov file cannot hold vp9 video; use .mp4, .mkv, .webm"},
        {"h264 in webm", h264InWebm, "a .webm file cannot hold h264 video; use .mp4, .mkv, .mov"},
        {"crf", crfTooHigh, "--crf for h264 goes from 0 to 51, got 52"},
        {"preset on vp9", presetOnVp9, "--preset applies to h264 and hevc only, not to vp9"},
        {"unknown preset", unknownPreset, "--preset: 'quick' is not one of ultrafast, superfast"},
        {"audio", tinyAudio, "--audio-bitrate goes from 32k to 512k, got 8k"},
    };
    for (const auto& c : cases) {
        const std::string why = c.format.Check();
        if (!VideoFormat::EncoderFor(c.format.codec))
            continue;  // refused for the missing encoder instead, tested below
        // Compares the beginning only, so the list of presets may go on after the two named here.
        EXPECT_EQ(why.rfind(c.says, 0), 0u) << c.name << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name;
    }

    VideoFormat fine;
    fine.crf = 51;
    fine.preset = "veryslow";
    // Without an h264 encoder Check would give that as the reason, so the empty answer is expected
    // only when there is one.
    if (VideoFormat::EncoderFor(VideoCodec::H264)) {
        EXPECT_EQ(fine.Check(), "");
    }
    // With nothing set, the getters give the defaults.
    EXPECT_EQ(VideoFormat{}.Crf(), 20);
    EXPECT_STREQ(VideoFormat{}.Preset(), "veryfast");
}

TEST(VideoFormat, AMissingEncoderNamesTheCodecsPresent)
{
    // As an FFmpeg built without x265 and the AV1 encoders.
    auto* const real = VideoFormat::encoderPresent;
    // A lambda without captures converts to a plain function pointer, so it can stand in for the
    // real lookup.
    VideoFormat::encoderPresent = [](const char* name) {
        const std::string n = name;
        return n == "libx264" || n == "libvpx-vp9";
    };
    VideoFormat hevc;
    hevc.codec = VideoCodec::Hevc;
    VideoFormat av1;
    av1.codec = VideoCodec::Av1;
    const std::string hevcWhy = hevc.Check();
    const std::string av1Why = av1.Check();
    const std::string present = VideoFormat::AvailableCodecs();
    VideoFormat::encoderPresent = [](const char*) { return false; };
    const std::string none = VideoFormat::AvailableCodecs();
    VideoFormat::encoderPresent = real;

    // The list gives codec names, not encoder names: libx264 appears as h264 and libvpx-vp9 as
    // vp9.
    EXPECT_EQ(hevcWhy, "this FFmpeg has no hevc encoder; it can write h264, vp9");
    EXPECT_EQ(av1Why, "this FFmpeg has no av1 encoder; it can write h264, vp9");
    EXPECT_EQ(present, "h264, vp9");
    EXPECT_EQ(none, "none");
}
