// What a render writes, read back by ffprobe: the codec and container asked for, the
// quality setting, the song's tags, the cropped picture, and the refusals that come
// before any frame is drawn.
#include "LumorProcess.h"

#include "host/video/PngWriter.h"
#include "host/video/VideoFormat.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cctype>
#include <cstdio>
#include <map>

namespace fs = std::filesystem;
using lumor::VideoCodec;
using lumor::VideoContainer;
using lumor::VideoFormat;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for a negative value other
// than EOF, and the bytes of a letter such as Ø can be negative in a plain char. Ffprobe passes
// only keys through here, so "tag:TITLE" becomes "tag:title" while values keep their case.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ffprobe's view of a file: "video.codec_name", "audio.codec_name", "format_name" and
// the tags as "tag:title", keys in lower case (Matroska spells them in capitals).
std::map<std::string, std::string> Ffprobe(const fs::path& file)
{
    std::map<std::string, std::string> fields;
    // The quotes keep a path with spaces in one piece. Error text joins the output, and a line of
    // it without '=' adds no field, so an unreadable file shows up as missing keys.
    const std::string out = Shell("ffprobe -v error -show_entries "
                                  "stream=codec_type,codec_name:format=format_name:format_tags "
                                  "-of compact '" +
                                  file.string() + "' 2>&1");
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        // Each line of the compact output is one section, such as
        // "stream|codec_name=h264|codec_type=video". It is gathered whole first, because the key
        // for a stream needs both values and they may come in either order.
        std::map<std::string, std::string> line;
        size_t field = at;
        while (field < end) {
            size_t bar = out.find('|', field);
            // A bar beyond this line belongs to a later section, so the last item is cut at the
            // line's end instead.
            if (bar == std::string::npos || bar > end)
                bar = end;
            const std::string item = out.substr(field, bar - field);
            const size_t eq = item.find('=');
            // The section's own name, "stream" or "format", has no '=' and is dropped here. The
            // split is at the first '=', so a value may hold more of them.
            if (eq != std::string::npos)
                line[Lower(item.substr(0, eq))] = item.substr(eq + 1);
            field = bar + 1;
        }
        at = end + 1;
        // A stream line leaves a single entry: codec_type=video with codec_name=vp9 becomes
        // video.codec_name=vp9. The items of other lines go in under their own keys, and insert
        // keeps the value already there when a key comes twice.
        if (line.count("codec_type"))
            fields[line["codec_type"] + ".codec_name"] = line["codec_name"];
        else
            fields.insert(line.begin(), line.end());
    }
    return fields;
}

// Which of the two files each demuxer family reads it is: the brand of an ISO file,
// the document type of a Matroska one.
std::string ContainerOfFile(const fs::path& file, const std::map<std::string, std::string>& probe)
{
    const auto brand = probe.find("tag:major_brand");
    // A brand is four characters, so QuickTime's is padded with two spaces and must be compared
    // with them. Another brand counts as mp4.
    if (brand != probe.end())
        return brand->second == "qt  " ? "mov" : "mp4";
    // The document type stands in the header at the very start of the file, so 64 bytes are
    // enough, and a mention further in cannot be mistaken for it.
    const std::string head = ReadFile(file).substr(0, 64);
    if (head.find("webm") != std::string::npos)
        return "webm";
    if (head.find("matroska") != std::string::npos)
        return "mkv";
    return "unknown";
}

// It returns void because the fatal ASSERT macros only compile in a function that does. The song
// lasts one second in stereo, and the Ø in the artist shows whether text outside ASCII survives
// into each container.
void WriteTaggedSong(const LumorProcess& lumor)
{
    ASSERT_FALSE(Shell("command -v ffmpeg").empty())
        << "ffmpeg and ffprobe are needed: scripts/install-deps.sh installs them";
    Shell(
        "cd '" + lumor.Dir().string() +
        "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=1' -ac 2 "
        "-metadata title='Night Ride' -metadata artist='Ana Ø' -metadata album='Roads' song.flac");
    ASSERT_TRUE(fs::exists(lumor.Dir() / "song.flac"));
}

}  // namespace

TEST(E2eRenderFormat, EachCodecInEachContainerThatHoldsItWithTheTags)
{
    LumorProcess lumor;
    WriteTaggedSong(lumor);
    int rendered = 0;
    for (VideoCodec codec :
         {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Vp9, VideoCodec::Av1}) {
        // A codec with no encoder on this machine is passed over rather than failed. The count of
        // renders keeps the test from succeeding when everything was passed over.
        if (!VideoFormat::EncoderFor(codec))
            continue;
        const std::string name = VideoFormat::CodecName(codec);
        for (VideoContainer container : {VideoContainer::Mp4, VideoContainer::Mkv,
                                         VideoContainer::Webm, VideoContainer::Mov}) {
            if (!VideoFormat::Holds(container, codec))
                continue;
            const std::string ext = VideoFormat::Extension(container);
            const std::string out = name + "." + ext;
            // Two above the default, so that the option carries a value of its own instead of
            // repeating what would apply without it.
            const std::string crf = std::to_string(VideoFormat::DefaultCrf(codec) + 2);
            LumorResult result =
                lumor.Run({"render", "song.flac", "-o", out, "--codec", name, "--crf", crf,
                           "--frames", "6", "--size", "96x64", "-q"});
            ASSERT_EQ(result.exitCode, 0) << out << ": " << result.err;
            EXPECT_EQ(result.err, "") << out;
            const auto probe = Ffprobe(lumor.Dir() / out);
            // map::at throws on a missing key, so a missing one is turned into an empty string,
            // which fails the comparison with a readable message.
            EXPECT_EQ(probe.count("video.codec_name") ? probe.at("video.codec_name") : "", name)
                << out;
            EXPECT_EQ(probe.count("audio.codec_name") ? probe.at("audio.codec_name") : "",
                      container == VideoContainer::Webm ? "opus" : "aac")
                << out;
            // ContainerOfFile answers in the spelling of the extensions, without the dot, so the
            // two compare directly. This catches a file whose name says one container and whose
            // content is another.
            EXPECT_EQ(ContainerOfFile(lumor.Dir() / out, probe), ext) << out;
            for (const auto& [tag, value] : {std::pair{"tag:title", "Night Ride"},
                                             {"tag:artist", "Ana Ø"},
                                             {"tag:album", "Roads"}}) {
                EXPECT_EQ(probe.count(tag) ? probe.at(tag) : "", value) << out << " " << tag;
            }
            ++rendered;
        }
    }
    EXPECT_GE(rendered, 3);  // h264 at least, in .mp4, .mkv and .mov
}

// Without --codec the container picks one it holds: a .webm is VP9 with Opus, not a refusal.
TEST(E2eRenderFormat, EachContainerPicksACodecItHoldsWithoutCodec)
{
    LumorProcess lumor;
    WriteTaggedSong(lumor);
    const struct {
        const char* out;
        const char* video;
        const char* audio;
    } cases[] = {
        {"song.webm", "vp9", "opus"},
        {"song.mov", "h264", "aac"},
        {"song.mp4", "h264", "aac"},
        {"song.mkv", "h264", "aac"},
    };
    for (const auto& c : cases) {
        // Neither --codec nor --crf is given, so the extension of the output is all that the
        // choice can rest on.
        LumorResult result = lumor.Run(
            {"render", "song.flac", "-o", c.out, "--frames", "6", "--size", "96x64", "-q"});
        ASSERT_EQ(result.exitCode, 0) << c.out << ": " << result.err;
        const auto probe = Ffprobe(lumor.Dir() / c.out);
        EXPECT_EQ(probe.count("video.codec_name") ? probe.at("video.codec_name") : "", c.video)
            << c.out;
        EXPECT_EQ(probe.count("audio.codec_name") ? probe.at("audio.codec_name") : "", c.audio)
            << c.out;
    }
}

// A lower CRF must give a better, so larger, file, for every codec.
TEST(E2eRenderFormat, CrfSetsTheQuality)
{
    LumorProcess lumor;
    for (VideoCodec codec :
         {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Vp9, VideoCodec::Av1}) {
        if (!VideoFormat::EncoderFor(codec))
            continue;
        const std::string name = VideoFormat::CodecName(codec);
        std::uintmax_t bytes[2] = {};
        // Eight steps in from each end of the codec's range. With the 0 to 51 that the refusal for
        // h264 names, the pair is 8 and 43.
        const int crfs[2] = {8, VideoFormat::MaxCrf(codec) - 8};
        for (int i = 0; i < 2; ++i) {
            // The CRF is part of the name, so the second render does not replace the first: h264
            // at 8 goes to h2648.mkv.
            const std::string out = name + std::to_string(crfs[i]) + ".mkv";
            LumorResult result =
                lumor.Run({"render", "-o", out, "--codec", name, "--crf", std::to_string(crfs[i]),
                           "--frames", "6", "--size", "160x120", "-q"});
            ASSERT_EQ(result.exitCode, 0) << out << ": " << result.err;
            bytes[i] = fs::file_size(lumor.Dir() / out);
        }
        // Asking for more than twice the size keeps a small chance difference between two files
        // from passing for an effect of the setting.
        EXPECT_GT(bytes[0], bytes[1] * 2) << name << " at CRF " << crfs[0] << " and " << crfs[1];
    }
}

TEST(E2eRenderFormat, BadChoicesAreOneLineAndExit2BeforeAnyFrame)
{
    LumorProcess lumor;
    WriteFile(lumor.Dir() / "afile", "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Each row holds one bad choice and a piece of the message it must give. "out/" asks for a
    // folder of frames, where a codec has no meaning, while "out" and "afile" have neither an
    // extension nor a closing slash to tell what is wanted.
    const Case cases[] = {
        {"vp9 in mov",
         {"render", "-o", "out.mov", "--codec", "vp9"},
         "a .mov file cannot hold vp9"},
        {"h264 in webm",
         {"render", "-o", "out.webm", "--codec", "h264"},
         "a .webm file cannot hold h264"},
        {"unknown codec", {"render", "-o", "out.mp4", "--codec", "vp8"}, "--codec: 'vp8'"},
        {"crf past the codec",
         {"render", "-o", "out.mp4", "--crf", "60"},
         "--crf for h264 goes from 0 to 51"},
        {"crf text", {"render", "-o", "out.mp4", "--crf", "best"}, "--crf: 'best'"},
        {"preset for vp9",
         {"render", "-o", "out.webm", "--codec", "vp9", "--preset", "slow"},
         "--preset applies to h264 and hevc only"},
        {"unknown preset", {"render", "-o", "out.mp4", "--preset", "quick"}, "--preset: 'quick'"},
        {"audio bit rate",
         {"render", "-o", "out.mp4", "--audio-bitrate", "8k"},
         "--audio-bitrate goes"},
        {"unknown extension", {"render", "-o", "out.avi"}, "cannot tell what to write to out.avi"},
        {"no extension", {"render", "-o", "out"}, "cannot tell what to write to out"},
        {"a file, not a folder", {"render", "-o", "afile"}, "cannot tell what to write to afile"},
        {"codec for frames", {"render", "-o", "out/", "--codec", "hevc"}, "are for a video"},
        {"crop too tall",
         {"render", "-o", "out.mp4", "--crop", "--size", "640x4200"},
         "--crop renders"},
    };
    for (const Case& c : cases) {
        LumorResult result = lumor.Run(c.args);
        // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after
        // it.
        EXPECT_EQ(result.exitCode, 2) << c.name << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
    }
    // Looks at whatever is left after all the refusals. Apart from the file written above, only
    // home, run and hidden names may be there, so an output file or even an empty out folder
    // fails.
    for (const auto& entry : fs::directory_iterator(lumor.Dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "afile" || name == "home" || name == "run" || name[0] == '.') << name;
    }
}

// The bands are gone: every row of the video has picture, at the size asked for.
TEST(E2eRenderFormat, CropKeepsOnlyTheMiddleBand)
{
    LumorProcess lumor;
    LumorResult result = lumor.Run(
        {"render", "-o", "crop.mp4", "--size", "1920x1080", "--crop", "--frames", "2", "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    AVFormatContext* format = nullptr;
    const std::string path = (lumor.Dir() / "crop.mp4").string();
    // The file is decoded here with the libraries themselves, because the test needs the pixels of
    // each row and not just what the header says.
    ASSERT_GE(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(stream, 0);
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    EXPECT_EQ(par->width, 1920);
    EXPECT_EQ(par->height, 1080);
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    // The decoder must have the stream's parameters before it is opened: an .mp4 normally keeps
    // the H.264 parameter sets in its header and not in the packets.
    avcodec_parameters_to_context(codec, par);
    ASSERT_GE(avcodec_open2(codec, decoder, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int> rowPeak(par->height, 0);  // brightest luma of each row over all frames
    int frames = 0;
    // Empties the decoder of the frames it has ready. A packet may yield none, since receiving
    // also stops with an error code when more input is needed, so this runs after every packet
    // sent and once more at the end.
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            ++frames;
            for (int y = 0; y < frame->height; ++y) {
                // Rows are linesize bytes apart, which can be more than the width because of
                // padding. Plane 0 holds the luma, read here as one byte for each pixel.
                const uint8_t* row =
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
                for (int x = 0; x < frame->width; ++x)
                    rowPeak[y] = std::max<int>(rowPeak[y], row[x]);
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Packets of the audio stream are left out, as the decoder knows only the video's codec.
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
            take();
        // av_read_frame hands over a reference with each packet, whichever stream it is from, so
        // each is released here before the next read.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, and it then gives out the frames
    // it held back. Without it the count below could fall short of 2.
    avcodec_send_packet(codec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);

    EXPECT_EQ(frames, 2);
    // Limited range: black is luma 16; the band's dark background is well above it.
    int blackRows = 0;
    // A row counts as black only if its brightest pixel over all frames is at most 20, which
    // leaves four steps above 16 for coding error. A peak of 19 is black, one of 35 is picture.
    for (int y = 0; y < static_cast<int>(rowPeak.size()); ++y)
        blackRows += rowPeak[y] <= 20 ? 1 : 0;
    EXPECT_EQ(blackRows, 0);

    // Frames drawn by worker processes are cut the same way.
    result = lumor.Run({"render", "-o", "parts/", "--size", "160x90", "--crop", "--frames", "4",
                        "--jobs", "2", "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The first and the last of the four frames, so both ends of the range shared between the
    // workers are looked at.
    for (const char* name : {"frame-000001.png", "frame-000004.png"}) {
        std::vector<uint8_t> rgba;
        int width = 0;
        int height = 0;
        std::string error;
        ASSERT_TRUE(
            lumor::ReadPng((lumor.Dir() / "parts" / name).string(), rgba, width, height, error))
            << error;
        EXPECT_EQ(width, 160) << name;
        EXPECT_EQ(height, 90) << name;
    }
}

// The same render gives the same file, whether one process encodes it or the parts of
// workers are joined, in every container.
TEST(E2eRenderFormat, EachContainerIsTheSameBytesAtEveryJobCount)
{
    LumorProcess lumor;
    for (const char* extension : {"mkv", "webm", "mp4", "mov"}) {
        std::string bytes[2];
        for (int jobs = 1; jobs <= 2; ++jobs) {
            const std::string out = "demo-" + std::to_string(jobs) + "." + extension;
            // 50 frames at 10 fps make five seconds. Only --jobs and the number in the file name
            // differ between the two runs.
            LumorResult result =
                lumor.Run({"render", "-o", out, "--fps", "10", "--frames", "0:50", "--size",
                           "96x64", "--jobs", std::to_string(jobs), "-q"});
            ASSERT_EQ(result.exitCode, 0) << out << ": " << result.err;
            bytes[jobs - 1] = ReadFile(lumor.Dir() / out);
        }
        // Two empty files would compare equal, so the first must be shown to hold something.
        EXPECT_FALSE(bytes[0].empty()) << extension;
        // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both binary
        // files when they differ.
        EXPECT_TRUE(bytes[0] == bytes[1]) << extension << ": the files differ";
    }
}
