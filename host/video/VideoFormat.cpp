/*
 * Decides which containers, codecs and quality settings go together, from two constant tables, one
 * of codecs and one of containers. The lookups by value or by name walk those tables, so a new
 * codec or container needs its row there as well as its place in Holds. Which encoders exist is
 * asked of FFmpeg through a replaceable function pointer at each call, and nothing of the answer
 * is kept. Check puts the pieces together on a filled-in format and gives back the first reason
 * against it, or an empty string.
 */
#include "host/video/VideoFormat.h"

#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lumor {
namespace {

// One row for a codec. Null entries fill the unused places of `encoders`; EncoderFor skips them
// and takes the first name that is present.
struct CodecInfo {
    VideoCodec codec;
    const char* name;
    // Software encoders only, best first: a hardware one would be listed by FFmpeg
    // whether or not this machine has the hardware.
    const char* encoders[3];
    int defaultCrf;  // about the quality of x264 at CRF 20
    int maxCrf;
};

// The order of the rows is the order in which AvailableCodecs names them, and the first row is
// what Info falls back to.
constexpr CodecInfo kCodecs[] = {
    {VideoCodec::H264, "h264", {"libx264", nullptr, nullptr}, 20, 51},
    {VideoCodec::Hevc, "hevc", {"libx265", nullptr, nullptr}, 24, 51},
    {VideoCodec::Vp9, "vp9", {"libvpx-vp9", nullptr, nullptr}, 31, 63},
    // libaom is quiet and fast enough in its real-time mode; SVT-AV1 prints a banner.
    {VideoCodec::Av1, "av1", {"libaom-av1", "librav1e", "libsvtav1"}, 30, 63},
};

struct ContainerInfo {
    VideoContainer container;
    const char* ext;
    const char* muxer;
};

constexpr ContainerInfo kContainers[] = {
    {VideoContainer::Mp4, "mp4", "mp4"},
    {VideoContainer::Mkv, "mkv", "matroska"},
    {VideoContainer::Webm, "webm", "webm"},
    {VideoContainer::Mov, "mov", "mov"},
};

const ContainerInfo& Info(VideoContainer container)
{
    for (const ContainerInfo& info : kContainers) {
        if (info.container == container)
            return info;
    }
    // Reached only for a value that has no row; the first row then keeps the returned reference
    // valid.
    return kContainers[0];
}

const CodecInfo& Info(VideoCodec codec)
{
    for (const CodecInfo& info : kCodecs) {
        if (info.codec == codec)
            return info;
    }
    return kCodecs[0];
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values that a
    // plain char can have for bytes above 127.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

// A lambda without captures converts to a plain function pointer. EncoderFor calls through it each
// time, so a replacement takes effect at the next call.
bool (*VideoFormat::encoderPresent)(const char* name) = [](const char* name) {
    return avcodec_find_encoder_by_name(name) != nullptr;
};

const char* VideoFormat::CodecName(VideoCodec codec)
{
    return Info(codec).name;
}

const char* VideoFormat::EncoderFor(VideoCodec codec)
{
    for (const char* name : Info(codec).encoders) {
        if (name && encoderPresent(name))
            return name;
    }
    return nullptr;
}

// Compares without regard to case, first with the table and then with the aliases. `out` is left
// alone when the name is unknown.
bool VideoFormat::ParseCodec(std::string_view name, VideoCodec& out)
{
    const std::string lower = Lower(name);
    for (const CodecInfo& info : kCodecs) {
        if (lower == info.name) {
            out = info.codec;
            return true;
        }
    }
    // The names people also use for them.
    if (lower == "x264" || lower == "avc") {
        out = VideoCodec::H264;
        return true;
    }
    if (lower == "h265" || lower == "x265") {
        out = VideoCodec::Hevc;
        return true;
    }
    return false;
}

std::string VideoFormat::AvailableCodecs()
{
    std::vector<std::string> names;
    for (const CodecInfo& info : kCodecs) {
        if (EncoderFor(info.codec))
            names.emplace_back(info.name);
    }
    return names.empty() ? std::string("none") : Joined(names);
}

bool VideoFormat::ContainerOf(std::string_view path, VideoContainer& out)
{
    // Looks for the last dot or slash together, so a dot in a folder's name is not taken for an
    // extension: "out.d/clip" stops at the slash and fails, while "out.d/clip.MKV" stops at the
    // last dot and gives "mkv".
    const size_t dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.')
        return false;
    const std::string ext = Lower(path.substr(dot + 1));
    for (const ContainerInfo& info : kContainers) {
        if (ext == info.ext) {
            out = info.container;
            return true;
        }
    }
    return false;
}

const char* VideoFormat::Extension(VideoContainer container)
{
    return Info(container).ext;
}

const char* VideoFormat::MuxerName(VideoContainer container)
{
    return Info(container).muxer;
}

bool VideoFormat::Holds(VideoContainer container, VideoCodec codec)
{
    switch (container) {
    case VideoContainer::Mp4:
    case VideoContainer::Mkv: return true;
    case VideoContainer::Webm: return codec == VideoCodec::Vp9 || codec == VideoCodec::Av1;
    case VideoContainer::Mov: return codec == VideoCodec::H264 || codec == VideoCodec::Hevc;
    }
    // Each container returns inside the switch; this answers for a value outside the enumeration.
    return false;
}

VideoCodec VideoFormat::DefaultCodec(VideoContainer container)
{
    return container == VideoContainer::Webm ? VideoCodec::Vp9 : VideoCodec::H264;
}

int VideoFormat::DefaultCrf(VideoCodec codec)
{
    return Info(codec).defaultCrf;
}

int VideoFormat::MaxCrf(VideoCodec codec)
{
    return Info(codec).maxCrf;
}

bool VideoFormat::HasPresets(VideoCodec codec)
{
    return codec == VideoCodec::H264 || codec == VideoCodec::Hevc;
}

const std::vector<std::string>& VideoFormat::Presets()
{
    static const std::vector<std::string> names = {"ultrafast", "superfast", "veryfast", "faster",
                                                   "fast",      "medium",    "slow",     "slower",
                                                   "veryslow",  "placebo"};
    return names;
}

bool VideoFormat::ParseKbps(std::string text, int& out)
{
    // Drops one suffix at most: "192k" becomes "192", but "192kk" keeps a k and is refused below.
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K'))
        text.pop_back();
    // At most six digits are let through, so std::stoi cannot overflow and throw. The range that
    // makes sense for sound is left to Check: "999999" parses here and is refused there.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(text);
    if (value < 1)
        return false;
    out = value;
    return true;
}

// The tests run in a fixed order and the first that fails gives the message. The container is
// tried only once an encoder for the codec is known to exist.
std::string VideoFormat::Check() const
{
    const std::string codecName = CodecName(codec);
    if (!EncoderFor(codec))
        return "this FFmpeg has no " + codecName + " encoder; it can write " + AvailableCodecs();
    if (!Holds(container, codec)) {
        std::vector<std::string> fits;
        for (const ContainerInfo& info : kContainers) {
            if (Holds(info.container, codec))
                fits.push_back(std::string(".") + info.ext);
        }
        return std::string("a .") + Extension(container) + " file cannot hold " + codecName +
               " video; use " + Joined(fits);
    }
    // Only the upper end is tested, since Crf() takes a negative value as the codec's default. For
    // VP9, 63 passes and 64 is refused.
    if (crf > MaxCrf(codec))
        return "--crf for " + codecName + " goes from 0 to " + std::to_string(MaxCrf(codec)) +
               ", got " + std::to_string(crf);
    // An empty preset means none was asked for, so it passes for codecs without presets too.
    if (!preset.empty()) {
        if (!HasPresets(codec))
            return "--preset applies to h264 and hevc only, not to " + codecName;
        bool known = false;
        for (const std::string& name : Presets())
            known = known || name == preset;
        if (!known)
            return "--preset: '" + preset + "' is not one of " + Joined(Presets());
    }
    if (audioKbps < 32 || audioKbps > 512)
        return "--audio-bitrate goes from 32k to 512k, got " + std::to_string(audioKbps) + "k";
    return {};
}

}  // namespace lumor
