// Video parts end to end: segments rendered one by one and joined, and a render's worker
// processes, give the video of one process; parts that cannot make a whole are refused.
#include "LumorProcess.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>

namespace fs = std::filesystem;

namespace {

// The decoded pictures, one line each: timestamp and checksum.
std::vector<std::string> DecodedFrames(const fs::path& file)
{
    // framemd5 decodes the video and prints a line for each picture. Errors are dropped, so a file
    // that cannot be decoded gives an empty list, and the caller has to check the count.
    const std::string out =
        Shell("ffmpeg -v error -i '" + file.string() + "' -map 0:v -f framemd5 - 2>/dev/null");
    std::vector<std::string> frames;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        // Lines that begin with # are the header, which describes the stream and not a picture.
        if (!line.empty() && line[0] != '#')
            frames.push_back(line);
        at = end + 1;
    }
    return frames;
}

// The defaults are what a file that cannot be opened gives: no streams, no packets and a first
// frame of -1.
struct Streams {
    int streams = 0;
    int64_t videoPackets = 0;
    int64_t firstFrame = -1;  // the lowest timestamp, in frames
    bool startsWithKey = false;
    double audioSeconds = 0;
};

// The rate is the caller's to give, since timestamps are turned into frame numbers with it.
Streams Read(const fs::path& file, int fps)
{
    Streams info;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return info;
    avformat_find_stream_info(format, nullptr);
    info.streams = static_cast<int>(format->nb_streams);
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    int64_t audioEnd = 0;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            // Rounds to the nearest frame because a container's clock may not hit frame times
            // exactly. In milliseconds, 4000 at 10 fps is frame 40, while frame 1 at 30 fps is
            // stored as 33 and would fall to 0 if cut off.
            const int64_t frame = av_rescale_q_rnd(packet->pts, format->streams[video]->time_base,
                                                   AVRational{1, fps}, AV_ROUND_NEAR_INF);
            // The first video packet in file order is the one decoding starts from, so its key
            // flag is the one that matters.
            if (info.videoPackets++ == 0)
                info.startsWithKey = packet->flags & AV_PKT_FLAG_KEY;
            // Packets are stored in decoding order, where a later one may be shown earlier, so the
            // lowest timestamp is sought and not the first.
            if (info.firstFrame < 0 || frame < info.firstFrame)
                info.firstFrame = frame;
        } else if (packet->stream_index == audio) {
            audioEnd = std::max(audioEnd, packet->pts + packet->duration);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (audio >= 0)
        info.audioSeconds =
            static_cast<double>(audioEnd) * av_q2d(format->streams[audio]->time_base);
    avformat_close_input(&format);
    return info;
}

// Lists names with a dot too, which the checks for leftovers rely on. The iterator gives no fixed
// order, so sorting is what makes two listings comparable.
std::vector<std::string> Visible(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(E2eSegmentJoin, SegmentsAndWorkersGiveTheVideoOfOneRender)
{
    ASSERT_FALSE(Shell("command -v ffmpeg").empty())
        << "ffmpeg is needed: scripts/install-deps.sh installs it";
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    // The 20-second demo tune at 10 fps: 200 frames, encoded in runs of 40.
    const std::vector<std::string> common = {"--fps",    "10",   "--size", "96x72",
                                             "--plugin", plugin, "-q"};
    // Adds the same rate, size and plug-in to every render, as a difference in any of them would
    // change the pictures. The argument list is taken by value, so the caller's stays as it was.
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return lumor.Run(args);
    };
    LumorResult one = render({"render", "-o", "one.mp4", "--jobs", "1"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    LumorResult four = render({"render", "-o", "four.mp4", "--jobs", "4"});
    ASSERT_EQ(four.exitCode, 0) << four.err;

    // Parts of uneven length, each on a run, as a plan splits the song into four.
    const char* ranges[] = {"0:40", "40:120", "120:160", "160:200"};
    // The command stands at index 0, so the parts take indexes 1 to 4.
    std::vector<std::string> join = {"join"};
    for (int i = 0; i < 4; ++i) {
        const std::string part = "part-000" + std::to_string(i) + ".mkv";
        LumorResult segment = render({"render", "-o", part, "--frames", ranges[i], "--segment"});
        ASSERT_EQ(segment.exitCode, 0) << ranges[i] << ": " << segment.err;
        join.push_back(part);
    }
    // A segment is the video alone, from a key frame, stamped with its frames' numbers.
    const Streams second = Read(lumor.Dir() / "part-0001.mkv", 10);
    EXPECT_EQ(second.streams, 1);
    // The second part is 40:120, which makes 80 frames beginning at number 40.
    EXPECT_EQ(second.videoPackets, 80);
    EXPECT_EQ(second.firstFrame, 40);
    EXPECT_TRUE(second.startsWithKey);

    // Given out of order: the frames set the order.
    std::swap(join[1], join[3]);
    // After the swap the parts are named in the order 2, 1, 0, 3.
    join.insert(join.end(), {"-o", "joined.mp4"});
    LumorResult joined = lumor.Run(join);
    ASSERT_EQ(joined.exitCode, 0) << joined.err;

    const std::vector<std::string> frames = DecodedFrames(lumor.Dir() / "one.mp4");
    // Twenty seconds at 10 fps. The count is checked first because two empty lists would also be
    // equal.
    ASSERT_EQ(frames.size(), 200u);
    for (const char* name : {"four.mp4", "joined.mp4"}) {
        SCOPED_TRACE(name);
        const Streams video = Read(lumor.Dir() / name, 10);
        EXPECT_EQ(video.videoPackets, 200);
        EXPECT_EQ(video.firstFrame, 0);
        EXPECT_NEAR(video.audioSeconds, 20.0, 0.05);
        // Compared inside EXPECT_TRUE so that a mismatch does not print 200 lines, or in the check
        // below a whole video.
        EXPECT_TRUE(DecodedFrames(lumor.Dir() / name) == frames);
        // The same packets, muxed alike.
        EXPECT_TRUE(ReadFile(lumor.Dir() / name) == ReadFile(lumor.Dir() / "one.mp4"));
    }
    // No part of the workers or of the single process is left.
    for (const std::string& name : Visible(lumor.Dir()))
        EXPECT_TRUE(name[0] != '.' || name == ".stdout" || name == ".stderr") << name;
}

TEST(E2eSegmentJoin, PartsThatMakeNoWholeAreRefusedWithALineNamingThem)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    // At 10 fps the runs are 40 frames long.
    auto segment = [&](const std::string& out, const std::string& frames, const std::string& size) {
        LumorResult result = lumor.Run({"render", "-o", out, "--frames", frames, "--segment",
                                        "--fps", "10", "--size", size, "--plugin", plugin, "-q"});
        ASSERT_EQ(result.exitCode, 0) << out << ": " << result.err;
    };
    segment("a.mkv", "0:40", "64x48");
    segment("b.mkv", "40:80", "64x48");
    segment("c.mkv", "80:120", "64x48");
    segment("early.mkv", "20:60", "64x48");
    segment("wide.mkv", "80:120", "96x48");
    const std::string whole = ReadFile(lumor.Dir() / "b.mkv");
    WriteFile(lumor.Dir() / "cut.mkv", whole.substr(0, whole.size() / 2));
    ASSERT_EQ(lumor
                  .Run({"render", "-o", "full.mkv", "--frames", "40", "--fps", "10", "--size",
                        "64x48", "--plugin", plugin, "-q"})
                  .exitCode,
              0);
    // A range no song has, which must not size anything.
    Shell("cd '" + lumor.Dir().string() + "' && ffmpeg -v error -i c.mkv -c copy -metadata " +
          "LUMOR_FRAMES=80:999999999999 -metadata LUMOR_SONG_FRAMES=999999999999 forged.mkv");
    ASSERT_TRUE(fs::exists(lumor.Dir() / "forged.mkv"));
    const std::vector<std::string> before = Visible(lumor.Dir());

    struct Case {
        const char* name;
        std::vector<std::string> parts;
        const char* named;  // the part the line must name
    } cases[] = {
        {"missing file", {"a.mkv", "absent.mkv", "c.mkv"}, "absent.mkv"},
        {"gap", {"a.mkv", "c.mkv"}, "c.mkv"},
        {"overlap", {"a.mkv", "early.mkv", "b.mkv"}, "early.mkv"},
        {"the same part twice", {"a.mkv", "b.mkv", "b.mkv"}, "b.mkv"},
        {"truncated", {"a.mkv", "cut.mkv", "c.mkv"}, "cut.mkv"},
        {"another size", {"a.mkv", "b.mkv", "wide.mkv"}, "wide.mkv"},
        {"not a segment", {"full.mkv"}, "full.mkv"},
        {"a forged range", {"a.mkv", "b.mkv", "forged.mkv"}, "forged.mkv"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"join"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        args.insert(args.end(), {"-o", "out.mp4"});
        LumorResult result = lumor.Run(args);
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(Visible(lumor.Dir()), before) << c.name;
    }

    // Usage: what join and --segment cannot be asked for.
    const std::vector<std::string> usage[] = {
        {"join", "a.mkv"},
        {"join", "-o", "out.mp4"},
        {"join", "a.mkv", "-o", "out.avi"},
        {"render", "-o", "frames/", "--frames", "40", "--segment"},
        {"render", "-o", "part.mp4", "--frames", "40", "--segment"},
    };
    for (const std::vector<std::string>& args : usage) {
        LumorResult result = lumor.Run(args);
        EXPECT_EQ(result.exitCode, 2) << args.back() << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << result.err;
    }
    // Parts of the demo tune are not parts of another song.
    WriteWav(lumor.Dir() / "song.wav", Tone(22050, 3.0), 22050);
    LumorResult song = lumor.Run(
        {"join", "a.mkv", "b.mkv", "--audio", "song.wav", "--frames", "0:80", "-o", "out.mp4"});
    EXPECT_EQ(song.exitCode, 1) << song.err;
    EXPECT_NE(song.err.find("song.wav"), std::string::npos) << song.err;
    EXPECT_FALSE(fs::exists(lumor.Dir() / "out.mp4"));

    // Never over a part, and the parts that fit still join.
    EXPECT_EQ(lumor.Run({"join", "a.mkv", "b.mkv", "-o", "b.mkv"}).exitCode, 1);
    EXPECT_EQ(ReadFile(lumor.Dir() / "b.mkv"), whole);
    LumorResult fits =
        lumor.Run({"join", "b.mkv", "a.mkv", "c.mkv", "--frames", "0:120", "-o", "out.mp4"});
    ASSERT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(Read(lumor.Dir() / "out.mp4", 10).videoPackets, 120);

    // A song's parts take its sound, from the first part's time to the last frame.
    for (const char* range : {"10:20", "20:30"}) {
        LumorResult part = lumor.Run(
            {"render", "song.wav", "-o", std::string("song-") + range[0] + ".mkv", "--frames",
             range, "--segment", "--fps", "10", "--size", "64x48", "--plugin", plugin, "-q"});
        ASSERT_EQ(part.exitCode, 0) << part.err;
    }
    LumorResult sung = lumor.Run({"join", "song-1.mkv", "song-2.mkv", "--audio", "song.wav",
                                  "--frames", "10:30", "-o", "song.mp4"});
    ASSERT_EQ(sung.exitCode, 0) << sung.err;
    const Streams joined = Read(lumor.Dir() / "song.mp4", 10);
    EXPECT_EQ(joined.videoPackets, 20);
    EXPECT_EQ(joined.firstFrame, 0);
    EXPECT_NEAR(joined.audioSeconds, 2.0, 0.05);
}

// Join never passes off less than the song, other bytes or another song's sound as a
// whole video: each is refused with one line that names its cause.
TEST(E2eSegmentJoin, JoinAccountsForEveryFrameEveryByteAndTheSong)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    const fs::path dir = lumor.Dir();
    WriteWav(dir / "song.wav", Tone(22050, 3.0), 22050);  // 30 frames at 10 fps
    const char* ranges[] = {"0:10", "10:20", "20:30"};
    for (int i = 0; i < 3; ++i) {
        LumorResult part = lumor.Run({"render", "song.wav", "-o", "s" + std::to_string(i) + ".mkv",
                                      "--frames", ranges[i], "--segment", "--fps", "10", "--size",
                                      "64x48", "--plugin", plugin, "-q"});
        ASSERT_EQ(part.exitCode, 0) << part.err;
    }
    // One flipped byte in the middle of the second part's third packet.
    const std::string packet = Shell("ffprobe -v error -select_streams v -show_entries "
                                     "packet=pos,size -of csv=p=0 '" +
                                     (dir / "s1.mkv").string() + "' | sed -n 3p");
    long long pos = 0, size = 0;
    ASSERT_EQ(std::sscanf(packet.c_str(), "%lld,%lld", &pos, &size), 2) << packet;
    std::string bytes = ReadFile(dir / "s1.mkv");
    bytes[static_cast<size_t>(pos + size / 2)] ^= 0x10;
    WriteFile(dir / "bad.mkv", bytes);

    auto refused = [&](std::vector<std::string> args, const std::string& named,
                       const std::string& cause) {
        args.insert(args.begin(), "join");
        args.insert(args.end(), {"-o", "out.mp4"});
        const LumorResult result = lumor.Run(args);
        EXPECT_EQ(result.exitCode, 1) << cause << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << cause << ": " << result.err;
        EXPECT_NE(result.err.find(named), std::string::npos) << cause << ": " << result.err;
        EXPECT_NE(result.err.find(cause), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir / "out.mp4")) << cause;
    };
    refused({"s0.mkv", "s1.mkv"}, "s1.mkv", "frames 20:30 are missing");
    refused({"s1.mkv", "s2.mkv"}, "s1.mkv", "frames 0:10 are missing");
    refused({"s0.mkv", "bad.mkv", "s2.mkv"}, "bad.mkv", "damaged");

    // Without --audio, the song the parts name, as it was when they were rendered.
    LumorResult whole = lumor.Run({"join", "s2.mkv", "s0.mkv", "s1.mkv", "-o", "whole.mp4"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const Streams joined = Read(dir / "whole.mp4", 10);
    EXPECT_EQ(joined.videoPackets, 30);
    EXPECT_NEAR(joined.audioSeconds, 3.0, 0.05);

    std::vector<float> other = Tone(22050, 3.0);
    for (float& sample : other)
        sample *= 0.5f;
    WriteWav(dir / "song.wav", other, 22050);  // the same length and size, other sound
    refused({"s0.mkv", "s1.mkv", "s2.mkv"}, "song.wav", "has changed");
    fs::remove(dir / "song.wav");
    refused({"s0.mkv", "s1.mkv", "s2.mkv"}, "song.wav", "is gone");
}
