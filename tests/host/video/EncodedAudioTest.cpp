#include "host/video/EncodedAudio.h"

#include "host/audio/DemoTune.h"
#include "host/audio/SampleStream.h"
#include "host/media/Ffmpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lumor {
namespace {

// A steady tone that fails after `goodFrames`, as a damaged song does; -1 never fails.
class FailingTone : public SampleStream {
public:
    FailingTone(int64_t length, int64_t goodFrames) : length_(length), good_(goodFrames) {}
    int SampleRate() const override { return 48000; }
    int64_t Read(float* stereo, int64_t frames, std::string& error) override
    {
        if (good_ >= 0 && at_ >= good_) {
            error = "song.flac is damaged at 0:01";
            return -1;
        }
        const int64_t n = std::min(frames, length_ - at_);
        for (int64_t i = 0; i < n; ++i)
            stereo[2 * i] = stereo[2 * i + 1] = 0.25f * std::sin(0.05f * float(at_ + i));
        at_ += n;
        return n;
    }
    bool Seek(int64_t frame, std::string&) override
    {
        at_ = std::clamp<int64_t>(frame, 0, length_);
        return true;
    }
    int64_t LengthFrames() const override { return length_; }

private:
    int64_t length_;
    int64_t good_;
    int64_t at_ = 0;
};

VideoFormat Mp4()
{
    VideoFormat format;
    format.container = VideoContainer::Mp4;
    return format;
}

}  // namespace

TEST(EncodedAudio, HoldsTheSoundOfTheFramesInTheJoinsOrder)
{
    std::string error;
    ASSERT_TRUE(StartFfmpeg(error)) << error;
    FailingTone tone(48000 * 5, -1);
    EncodedAudio sound;
    // 2.5 s of a 5 s song: the sound is cut to the frames.
    sound.Start(&tone, 75, 30, Mp4(), "out.mp4");
    ASSERT_TRUE(sound.Finish(error)) << error;
    ASSERT_FALSE(sound.Empty());
    EXPECT_EQ(sound.Frames(), 75);
    const AVRational base = sound.TimeBase();
    int64_t last = 0;
    int64_t end = 0;
    for (const EncodedAudio::Packet& packet : sound.Packets()) {
        EXPECT_GE(packet.afterFrames, last);  // muxed in order
        EXPECT_LE(packet.afterFrames, 75);
        last = packet.afterFrames;
        end = std::max(end, packet.packet->pts + packet.packet->duration);
    }
    // The encoder's own delay comes off the first packet; what is left is the frames' sound.
    EXPECT_NEAR(double(end) * av_q2d(base), 2.5, 0.03);
    // A packet waits for the video it plays under: none before the first frame's.
    EXPECT_GE(sound.Packets().front().afterFrames, 1);
}

TEST(EncodedAudio, SilenceOrAFailureLeavesNoPackets)
{
    std::string error;
    ASSERT_TRUE(StartFfmpeg(error)) << error;
    {
        FailingTone empty(0, -1);
        EncodedAudio sound;
        sound.Start(&empty, 30, 30, Mp4(), "out.mp4");
        ASSERT_TRUE(sound.Finish(error)) << error;
        EXPECT_TRUE(sound.Empty());
        EXPECT_TRUE(sound.Packets().empty());
    }
    FailingTone damaged(48000 * 5, 48000);
    EncodedAudio sound;
    sound.Start(&damaged, 150, 30, Mp4(), "out.mp4");
    EXPECT_FALSE(sound.Finish(error));
    EXPECT_EQ(error, "song.flac is damaged at 0:01");
    EXPECT_TRUE(sound.Empty());
    EXPECT_TRUE(sound.Packets().empty());
}

TEST(EncodedAudio, ARenderThatEndsEarlyStopsTheEncoding)
{
    std::string error;
    ASSERT_TRUE(StartFfmpeg(error)) << error;
    // An hour of the tune: dropped at once, it must stop, not encode it all.
    DemoTune tune(3600.0);
    {
        EncodedAudio sound;
        sound.Start(&tune, 3600 * 60, 60, Mp4(), "out.mp4");
    }
    // The stream is the caller's again, and reads on.
    float block[64];
    EXPECT_EQ(tune.Read(block, 32, error), 32) << error;
}

}  // namespace lumor
