// What a render writes: the container named by the output's extension, the video codec
// and its quality settings, the audio bit rate and the song's tags. Decided and checked
// before the first frame is drawn, so a bad choice never costs a render.
#pragma once

#include "host/media/TrackInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumor {

enum class VideoCodec { H264, Hevc, Vp9, Av1 };
enum class VideoContainer { Mp4, Mkv, Webm, Mov };

struct VideoFormat {
    static constexpr int kDefaultAudioKbps = 192;

    VideoContainer container = VideoContainer::Mp4;
    VideoCodec codec = VideoCodec::H264;
    int crf = -1;        // -1: the codec's default
    std::string preset;  // empty: the codec's default (x264 and x265 only)
    int audioKbps = kDefaultAudioKbps;
    TrackTags tags;  // copied into the file's metadata

    // The name used on the command line ("h264") and the FFmpeg encoder that makes it
    // here, or null when this FFmpeg has none.
    static const char* CodecName(VideoCodec codec);
    static const char* EncoderFor(VideoCodec codec);
    static bool ParseCodec(std::string_view name, VideoCodec& out);
    // The codecs this FFmpeg can encode, as "h264, vp9".
    static std::string AvailableCodecs();
    // Whether FFmpeg has the encoder of that name; tests replace it to take encoders away.
    static bool (*encoderPresent)(const char* name);

    // ".mp4", ".mkv", ".webm" or ".mov", in any case; false for any other ending.
    static bool ContainerOf(std::string_view path, VideoContainer& out);
    static const char* Extension(VideoContainer container);  // "mkv"
    static const char* MuxerName(VideoContainer container);  // "matroska"
    // Matroska's muxer draws its segment and track UIDs at random unless told to be
    // bit-exact, so the same render would never give the same file. The ISO muxers
    // already are; they are left as they are so their files keep their bytes.
    static bool RandomUnlessBitexact(VideoContainer container)
    {
        return container == VideoContainer::Mkv || container == VideoContainer::Webm;
    }
    static bool Holds(VideoContainer container, VideoCodec codec);
    // What a container gets without --codec: VP9 in WebM, H.264 elsewhere.
    static VideoCodec DefaultCodec(VideoContainer container);

    static int DefaultCrf(VideoCodec codec);
    static int MaxCrf(VideoCodec codec);
    static bool HasPresets(VideoCodec codec);
    static const std::vector<std::string>& Presets();  // x264's and x265's names
    // On software GL, x264 at "fast" took a tenth of a render's work; this halves it, at
    // about 0.6 dB less for the same size.
    static constexpr const char* kDefaultPreset = "veryfast";

    int Crf() const { return crf >= 0 ? crf : DefaultCrf(codec); }
    const char* Preset() const { return preset.empty() ? kDefaultPreset : preset.c_str(); }

    // "192k" or "192", in kbit/s; false for anything else.
    static bool ParseKbps(std::string text, int& out);

    // Empty when this format can be written, else the one line that says why not.
    std::string Check() const;
};

}  // namespace lumor
