/*
 * Encodes small synthetic frames and reads the files back through libavformat to check what a
 * player would find. WriteVideo takes the path of a full render, with a segment of frames, the
 * sound encoded apart and then a join, while the later tests drive VideoEncoder directly.
 * ProbeFile sums up a finished file, and PacketsByFrame keeps its bytes for exact comparison.
 * Frame makes the same picture for the same index, which the packet comparison relies on.
 */
#include "host/video/VideoEncoder.h"

#include "host/audio/DemoTune.h"
#include "host/video/EncodedAudio.h"
#include "host/video/SegmentEncoder.h"
#include "host/video/VideoJoiner.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumor {

namespace {

// The defaults describe a file that could not be opened, so a failed probe fails the caller's
// checks instead of passing by chance.
struct Probe {
    bool ok = false;
    int videoPackets = 0;
    int width = 0, height = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE, audioCodec = AV_CODEC_ID_NONE;
    double audioSeconds = 0.0;
    bool hasAudio = false;
};

// Counts video packets by reading the file to its end, not by trusting a frame count in the
// header. A file without a video stream leaves ok false, even if its sound was found.
Probe ProbeFile(const std::string& path)
{
    Probe p;
    AVFormatContext* format = nullptr;
    // avformat_open_input frees the context itself when it fails, so there is nothing to close
    // here.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return p;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // A negative result means there is no such stream. The packet loop may still compare with
        // it, as no packet has a negative stream index.
        const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (v >= 0) {
            p.width = format->streams[v]->codecpar->width;
            p.height = format->streams[v]->codecpar->height;
            p.videoCodec = format->streams[v]->codecpar->codec_id;
        }
        if (a >= 0) {
            const AVStream* s = format->streams[a];
            p.hasAudio = true;
            p.audioCodec = s->codecpar->codec_id;
            // The duration counts time base ticks: 24000 ticks of 1/48000 s are 0.5 s.
            p.audioSeconds = s->duration * av_q2d(s->time_base);
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == v)
                ++p.videoPackets;
            // Each packet read holds a reference to its data, which must be dropped before the
            // packet is used for the next read.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        p.ok = v >= 0;
    }
    avformat_close_input(&format);
    return p;
}

// Moves a gradient with the index so that neighbouring frames differ: at x = 10 and index 3, red
// is 10 + 24 = 34 and blue is 60. Values wrap at 256.
std::vector<uint8_t> Frame(int width, int height, int index)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x + index * 8);
            p[1] = uint8_t(y);
            p[2] = uint8_t(index * 20);
            p[3] = 255;
        }
    return rgba;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

namespace {

// A video as a render makes it: its frames encoded as a segment, the sound apart, and
// the two joined into `path`, an MP4; `audio` may be null.
void WriteVideo(const std::string& path, int width, int height, int fps, int frames,
                SampleStream* audio)
{
    // A failed ASSERT returns from this helper only. The calling test runs on, and its own checks
    // then see a missing or incomplete file.
    std::string error;
    SegmentEncoder::Segment segment;
    segment.path = path + ".part.mkv";
    // The end is exclusive: {0, 30} holds frames 0 to 29. The one segment covers everything, and
    // Check below is given the same range.
    segment.frames = {0, frames};
    segment.fps = fps;
    segment.songFrames = frames;
    SegmentEncoder encoder(segment);
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE(encoder.AddFrame(i, Frame(width, height, i).data(), width, height, error))
            << error;
    ASSERT_TRUE(encoder.Finish(error)) << error;
    EXPECT_FALSE(Exists(path));  // nothing under the target's name until the join ends
    const VideoFormat format;
    EncodedAudio sound;
    if (audio) {
        // Start gets the frame count and rate, which set how much of the song is kept. Finish has
        // to succeed before the joiner is handed the sound.
        sound.Start(audio, frames, fps, format, path);
        ASSERT_TRUE(sound.Finish(error)) << error;
    }
    VideoJoiner joiner;
    ASSERT_TRUE(joiner.Check({segment.path}, FrameRange{0, frames}, error)) << error;
    ASSERT_TRUE(joiner.Write(path, audio ? &sound : nullptr, format, error)) << error;
    // The segment lies beside the target, so it is removed for callers that list the folder and
    // expect only the video.
    std::remove(segment.path.c_str());
}

}  // namespace

TEST(VideoEncoder, WritesFramesAndAudioCutToTheVideo)
{
    TestAudioFiles dir;
    DemoTune tune(3.0, 44100);  // longer than the video
    const std::string path = dir.Path("out.mp4");
    WriteVideo(path, 160, 96, 30, 30, &tune);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.mp4"});

    const Probe p = ProbeFile(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 96);
    EXPECT_EQ(p.videoPackets, 30);
    ASSERT_TRUE(p.hasAudio);
    EXPECT_EQ(p.audioCodec, AV_CODEC_ID_AAC);
    // 30 frames at 30 fps last 1 s, so the 3 s tune must be cut. The tolerance leaves room for one
    // AAC frame of 1024 samples, about 23 ms at 44100 Hz.
    EXPECT_NEAR(p.audioSeconds, 1.0, 0.03);
}

TEST(VideoEncoder, AudioShorterThanTheVideoAndNoAudio)
{
    TestAudioFiles dir;
    DemoTune shortTune(0.5, 48000);
    // Both videos last 25 / 25 = 1 s. The short tune must stay 0.5 s long and not be padded, and a
    // null stream must give a file with no audio stream at all.
    const struct {
        const char* name;
        SampleStream* audio;
        double seconds;
    } cases[] = {{"short.mp4", &shortTune, 0.5}, {"silent.mp4", nullptr, 0.0}};
    for (const auto& c : cases) {
        WriteVideo(dir.Path(c.name), 64, 64, 25, 25, c.audio);
        const Probe p = ProbeFile(dir.Path(c.name));
        EXPECT_EQ(p.videoPackets, 25) << c.name;
        EXPECT_EQ(p.hasAudio, c.audio != nullptr) << c.name;
        if (c.audio) {
            EXPECT_NEAR(p.audioSeconds, c.seconds, 0.03) << c.name;
        }
    }
}

TEST(VideoEncoder, LeavesNothingBehindWithoutFinish)
{
    TestAudioFiles dir;
    {
        // The encoder leaves its scope without Finish, so its destructor has to remove the
        // temporary.
        VideoEncoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Open(dir.Path("abandoned.mp4"), 64, 64, 30, error)) << error;
        ASSERT_TRUE(encoder.AddFrame(Frame(64, 64, 0).data(), error));
        EXPECT_EQ(dir.List().size(), 1u);  // the temporary
        EXPECT_NE(dir.List()[0], "abandoned.mp4");
    }
    EXPECT_TRUE(dir.List().empty());

    // Bad arguments and unwritable places fail in Open with the target named.
    const struct {
        std::string path;
        int width, height, fps;
    } bad[] = {
        {dir.Path("odd.mp4"), 63, 64, 30},
        {dir.Path("zero.mp4"), 64, 64, 0},
        {dir.Path("no/such/folder/out.mp4"), 64, 64, 30},
    };
    for (const auto& b : bad) {
        VideoEncoder encoder;
        std::string error;
        EXPECT_FALSE(encoder.Open(b.path, b.width, b.height, b.fps, error)) << b.path;
        EXPECT_EQ(error.rfind("cannot write " + b.path + ": ", 0), 0u) << error;
        // After a failed Open, the other calls must report failure too, not touch an encoder that
        // was never set up.
        EXPECT_FALSE(encoder.AddFrame(Frame(64, 64, 0).data(), error));
        EXPECT_FALSE(encoder.Finish(error));
    }
    EXPECT_TRUE(dir.List().empty());
}

}  // namespace lumor

namespace lumor {
namespace {

// Each packet's bytes by its frame number.
std::map<int64_t, std::string> PacketsByFrame(const std::string& path, int fps)
{
    // Stays empty if the file cannot be opened, and two packets that land on one frame number
    // overwrite each other. The callers' size checks catch both. Streams are not told apart, so
    // the file must hold video only.
    std::map<int64_t, std::string> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // Matroska times are whole milliseconds here, so rounding to the nearest frame is needed:
        // frame 2 at 24 fps is stored as 83 ms, which is 1.992 frames and would be cut to 1.
        const int64_t frame = av_rescale_q_rnd(packet->pts, format->streams[0]->time_base,
                                               AVRational{1, fps}, AV_ROUND_NEAR_INF);
        packets[frame].assign(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

}  // namespace

// Runs restart the encoder, so a part that begins on a run has the packets of the whole;
// and the same frames encoded again in the same process give the same packets.
TEST(VideoEncoder, APartThatBeginsOnARunIsEncodedAsInTheWhole)
{
    TestAudioFiles dir;
    VideoFormat format;
    format.container = VideoContainer::Mkv;
    auto encode = [&](const std::string& path, int64_t first, int64_t last) {
        VideoEncoder encoder;
        // The first frame's number is set before Open, so that a part's frames are numbered as in
        // the whole.
        encoder.SetFrameNumbers(first, 0, 24);
        std::string error;
        ASSERT_TRUE(encoder.Open(path, 64, 48, 24, format, error)) << error;
        // The picture depends on the frame's number in the whole, not on its place in the file:
        // frame 48 shows index 336 % 23 = 14 in both files.
        for (int64_t i = first; i < last; ++i)
            ASSERT_TRUE(encoder.AddFrame(Frame(64, 48, int(i * 7 % 23)).data(), error)) << error;
        ASSERT_TRUE(encoder.Finish(error)) << error;
    };
    encode(dir.Path("whole.mkv"), 0, 96);
    // 48 is 2 * 24, so this part starts where the whole starts a run.
    encode(dir.Path("part.mkv"), 48, 96);
    encode(dir.Path("again.mkv"), 0, 96);
    const auto whole = PacketsByFrame(dir.Path("whole.mkv"), 24);
    const auto part = PacketsByFrame(dir.Path("part.mkv"), 24);
    ASSERT_EQ(whole.size(), 96u);
    ASSERT_EQ(part.size(), 48u);
    // Matching goes by absolute frame number, so the part's first packet has to be stamped 2 s
    // (frame 48), not 0.
    for (const auto& [frame, bytes] : part)
        EXPECT_TRUE(whole.at(frame) == bytes) << "frame " << frame;
    EXPECT_TRUE(PacketsByFrame(dir.Path("again.mkv"), 24) == whole);
}

}  // namespace lumor
