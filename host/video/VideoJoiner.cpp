/*
 * Joins the segments of one render into a single video by copying their packets, without encoding
 * them again. Seal writes a digest of a finished segment's packets into the segment itself. Check
 * later reads the given segments, holds them against their tags and digests, sorts them by frame
 * and demands that they follow one another without gap or overlap. Write goes through the sorted
 * parts again, renumbers their packets, slips the encoded sound in between and hashes once more,
 * so a file that changed in the meantime is refused. Write and the accessors live on what Check
 * has stored, so Check has to succeed first.
 */
#include "host/video/VideoJoiner.h"

#include "host/app/Interruption.h"
#include "host/app/OutputFolder.h"
#include "host/app/ShownText.h"
#include "host/media/Ffmpeg.h"
#include "host/media/Sha256.h"
#include "host/video/EncodedAudio.h"
#include "host/video/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace lumor {

// What Check learns of one segment: ReadPartTags, ReadPartCodec and CheckPartPackets fill it in
// that order. The file is not kept open; CopyPart opens it again by its path.
struct VideoJoiner::Part {
    std::string path;
    std::string digest;
    std::optional<Song> song;
    // Half open: `last` is the first frame after the part, so 120 to 240 is 120 frames and the
    // next part starts at 240.
    FrameRange frames;
    int fps = 0;
    int64_t songFrames = 0;
    // How many frames decoding runs behind presentation: decode times are the frame
    // numbers in order, moved back by this much.
    int64_t delay = 0;
    // A copy of its own, because the stream's parameters go away with the reader's input.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> codec{
        nullptr, [](AVCodecParameters* p) { avcodec_parameters_free(&p); }};
    VideoCodec videoCodec = VideoCodec::H264;
};

// A part's file, open for reading, with its one video stream.
struct VideoJoiner::PartReader {
    InputFormatPtr input;
    // Belongs to `input` and must not be used once that is reset.
    AVStream* stream = nullptr;

    bool Open(const std::string& path, std::string& error)
    {
        const int rc = OpenInputFile(path, input);
        if (rc < 0) {
            error = "cannot read " + path + ": " + AvError(rc);
            return false;
        }
        if (input->nb_streams != 1 ||
            input->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            error = path + " is not a segment of lumor render --segment: it holds " +
                    std::to_string(input->nb_streams) + " streams, not one video";
            return false;
        }
        stream = input->streams[0];
        return true;
    }
    // The frame number of a packet's timestamp.
    int64_t FrameOf(int64_t pts, int fps) const
    {
        // Rounds to the nearest frame, because a container's time base may not hold frame times
        // exactly: in milliseconds at 30 fps, frame 1 is stored as 33, and 33 * 30 / 1000 = 0.99
        // gives 1 again. The PASS_MINMAX flag lets AV_NOPTS_VALUE through unchanged instead of
        // scaling it.
        return av_rescale_q_rnd(pts, stream->time_base, AVRational{1, fps},
                                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }
};

namespace {

// Takes a number of zero or more that runs to the end of the text; "12a" is refused because `end`
// stops at the a. Null is accepted as input and fails, so the result of Tag can be passed straight
// in. `out` changes only on success.
bool ParseInt(const char* text, int64_t& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise be
    // taken for one of this call.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0)
        return false;
    out = value;
    return true;
}

// A day, in seconds: longer than any song, as long as the demo tune may be.
constexpr int64_t kLongestSong = 24 * 3600;

bool CodecOf(AVCodecID id, VideoCodec& out)
{
    switch (id) {
    case AV_CODEC_ID_H264: out = VideoCodec::H264; return true;
    case AV_CODEC_ID_HEVC: out = VideoCodec::Hevc; return true;
    case AV_CODEC_ID_VP9: out = VideoCodec::Vp9; return true;
    case AV_CODEC_ID_AV1: out = VideoCodec::Av1; return true;
    default: return false;
    }
}

// The text belongs to the input's metadata and lives no longer than the input. Null when the file
// has no such tag.
const char* Tag(AVFormatContext* input, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(input->metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

// The joined file carries one set of codec headers, the first part's, so the extradata must agree
// byte for byte or later parts would be decoded with the wrong headers. The sizes are compared
// first, which keeps memcmp within both buffers, and a size of zero skips it, as the pointers may
// then be null.
bool SameCodec(const AVCodecParameters& a, const AVCodecParameters& b)
{
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height &&
           a.format == b.format && a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 ||
            std::memcmp(a.extradata, b.extradata, static_cast<size_t>(a.extradata_size)) == 0);
}

// For error messages, as in "h264 1920x1080 yuv420p at 30 fps"; an unknown pixel format shows as
// "?".
std::string Describe(const AVCodecParameters& codec, int fps)
{
    const char* pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(codec.format));
    return std::string(avcodec_get_name(codec.codec_id)) + " " + std::to_string(codec.width) + "x" +
           std::to_string(codec.height) + " " + (pixels ? pixels : "?") + " at " +
           std::to_string(fps) + " fps";
}

// The digest of a segment: its codec's headers, then each packet's frame, key flag and
// bytes, in the order the demuxer gives them.
void DigestHeaders(Sha256& sha, const AVCodecParameters& codec)
{
    // The length goes in before the bytes, so bytes cannot move between one field and the next and
    // leave the digest the same.
    sha.UpdateInt(codec.extradata_size);
    sha.Update(codec.extradata, static_cast<size_t>(std::max(0, codec.extradata_size)));
}
void DigestPacket(Sha256& sha, int64_t frame, const AVPacket& packet)
{
    // The frame number is hashed rather than the raw timestamp, so the digest does not hang on the
    // container's time base. Seal, CheckPartPackets and CopyPart must feed the same fields in the
    // same order, or sealed segments would no longer match.
    sha.UpdateInt(frame);
    sha.UpdateInt((packet.flags & AV_PKT_FLAG_KEY) ? 1 : 0);
    sha.UpdateInt(packet.size);
    sha.Update(packet.data, static_cast<size_t>(std::max(0, packet.size)));
}

// Replaces the placeholder that follows `key` in the file with `value`, of its length.
bool PatchTag(const std::string& path, const std::string& key, const std::string& placeholder,
              const std::string& value, std::string& error)
{
    // The value is written over the placeholder in place; another length would leave part of the
    // old text or run over the bytes that follow.
    assert(placeholder.size() == value.size());
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot seal " + path + ": " + ErrorText(errno);
        return false;
    }
    // The tag's name, a few bytes of element header, then its value.
    constexpr size_t kChunk = 1 << 20;
    // The most bytes a whole tag can take from the start of its key: the key, up to 16 bytes
    // between, and the value. With a placeholder of 64 characters that is the key's length plus
    // 80.
    const size_t reach = key.size() + 16 + placeholder.size();
    std::string window;
    // The file offset of the window's first byte; it moves on whenever bytes are dropped from the
    // front.
    off_t windowAt = 0;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot seal " + path + ": " + ErrorText(errno);
            close(fd);
            return false;
        }
        // At the end of the file nothing is appended, but the search below still runs once more,
        // so a key near the end that was waiting for more bytes gets its turn.
        window.append(buffer.data(), static_cast<size_t>(got));
        for (size_t at = window.find(key); at != std::string::npos; at = window.find(key, at + 1)) {
            if (window.size() - at < reach && got > 0)
                break;  // read on until the whole tag is in the window
            const size_t value_at = window.find(placeholder, at + key.size());
            // A placeholder further off than 16 bytes is not this key's value. The search goes on,
            // as the key's text may occur elsewhere in the file.
            if (value_at == std::string::npos || value_at > at + key.size() + 16)
                continue;
            // A position in the window becomes one in the file by adding windowAt: with windowAt
            // 1000 and value_at 40 the write lands at 1040. A short write counts as a failure.
            const bool ok =
                pwrite(fd, value.data(), value.size(), windowAt + static_cast<off_t>(value_at)) ==
                static_cast<ssize_t>(value.size());
            if (!ok)
                error = "cannot seal " + path + ": " + ErrorText(errno);
            close(fd);
            return ok;
        }
        if (got == 0)
            break;
        // The last `reach` bytes stay, so a tag cut by the end of one read is whole after the
        // next. A key that the loop above broke off at starts within these bytes, so it is not
        // lost.
        if (window.size() > reach) {
            const size_t drop = window.size() - reach;
            window.erase(0, drop);
            windowAt += static_cast<off_t>(drop);
        }
    }
    close(fd);
    error = "cannot seal " + path + ": its digest tag is missing";
    return false;
}

}  // namespace

// As long as a SHA-256 in hex, 32 bytes as 64 digits, so that the digest fits in its place.
// ReadPartTags refuses a segment that still carries it.
const std::string VideoJoiner::kUnsealed(64, '0');

// A song is known by its path, its size and a hash of its first kSongHeadBytes bytes at most. A
// change beyond that head that leaves the size alone does not show.
bool VideoJoiner::IdentifySong(const std::string& path, Song& song, std::string& error)
{
    std::error_code ec;
    // Made absolute and tidied, so that the same file named in two ways compares equal:
    // "/m/x/../a.flac" becomes "/m/a.flac". This works on the text alone; symbolic links are not
    // resolved.
    song.path = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) {
        error = "cannot read " + Shown(path) + ": " + ec.message();
        return false;
    }
    // Never a FIFO or a device: opened without waiting, and read only when a regular file.
    const int fd = open(song.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read " + Shown(path) + ": " +
                (fd < 0 ? ErrorText(errno) : std::string("it is not a regular file"));
        if (fd >= 0)
            close(fd);
        return false;
    }
    song.size = info.st_size;
    Sha256 sha;
    std::vector<char> buffer(64 * 1024);
    // A read may give fewer bytes than asked for, so the loop counts down what is left. Where
    // kSongHeadBytes allows it, a song of 100000 bytes takes at least two reads, of at most 65536
    // bytes each.
    for (int64_t left = std::min<int64_t>(song.size, kSongHeadBytes); left > 0;) {
        const ssize_t got =
            read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())));
        if (got < 0 && errno == EINTR)
            continue;
        // The size was taken before the loop, so an end of file here means that the song became
        // shorter while it was read.
        if (got <= 0) {
            error =
                "cannot read " + Shown(path) + ": " + (got < 0 ? ErrorText(errno) : "it shrank");
            close(fd);
            return false;
        }
        sha.Update(buffer.data(), static_cast<size_t>(got));
        left -= got;
    }
    close(fd);
    song.head = sha.Hex();
    return true;
}

// Reads the finished segment back through the demuxer, so that the digest is of the packets a
// later reader gets, then puts it in the place of kUnsealed. The file must be complete and carry
// that placeholder. Its signature fits VideoEncoder::SetBeforeCommit.
bool VideoJoiner::Seal(const std::string& path, std::string& error)
{
    if (!StartFfmpeg(error))
        return false;
    PartReader reader;
    if (!reader.Open(path, error))
        return false;
    const char* fpsText = Tag(reader.input.get(), kFpsTag);
    int64_t fps = 0;
    // The rate turns timestamps into the frame numbers that are hashed; without it there is no
    // digest to write.
    if (!ParseInt(fpsText, fps) || fps < 1) {
        error = "cannot seal " + path + ": it names no frame rate";
        return false;
    }
    Sha256 sha;
    DigestHeaders(sha, *reader.stream->codecpar);
    PacketPtr packet(av_packet_alloc());
    for (;;) {
        const int rc = av_read_frame(reader.input.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            error = "cannot seal " + path + ": " + AvError(rc);
            return false;
        }
        DigestPacket(sha, reader.FrameOf(packet->pts, static_cast<int>(fps)), *packet);
        av_packet_unref(packet.get());
    }
    // The input is closed before PatchTag opens the same file for writing.
    reader.input.reset();
    return PatchTag(path, kPacketsTag, kUnsealed, sha.Hex(), error);
}

// Defined here, where Part is a complete type, as handling the elements of parts_ requires.
VideoJoiner::VideoJoiner() = default;
VideoJoiner::~VideoJoiner() = default;

// Takes the paths in any order and starts afresh on each call, dropping what an earlier one found.
// `whole` is the range the parts must cover; without it they must cover the whole song.
bool VideoJoiner::Check(const std::vector<std::string>& paths, std::optional<FrameRange> whole,
                        std::string& error)
{
    parts_.clear();
    song_.reset();
    if (!StartFfmpeg(error))
        return false;
    if (paths.empty()) {
        error = "no parts to join";
        return false;
    }
    for (const std::string& path : paths) {
        // Lives for one round of the loop, so only one part is open at a time.
        PartReader reader;
        if (!reader.Open(path, error))
            return false;
        Part part;
        part.path = path;
        // The order counts: the packets are checked against the range, rate and digest that the
        // tags gave. The first failure stops the rest and leaves its message in `error`.
        if (!ReadPartTags(reader, part, error) || !ReadPartCodec(reader, part, error) ||
            !CheckPartPackets(reader, part, error))
            return false;
        parts_.push_back(std::move(part));
    }
    // Once sorted by first frame, comparing neighbours is enough to find gaps and overlaps.
    std::stable_sort(parts_.begin(), parts_.end(),
                     [](const Part& a, const Part& b) { return a.frames.first < b.frames.first; });
    if (!CheckSequence(whole, error))
        return false;
    // CheckSequence has found the song to be the same in all parts, so the first one speaks for
    // them.
    song_ = parts_.front().song;
    return true;
}

// A part's tags: its frames, rate and song, and its sealed digest. The tags are the
// file's word only, checked before anything is sized by them.
bool VideoJoiner::ReadPartTags(PartReader& reader, Part& part, std::string& error)
{
    const std::string& path = part.path;
    int64_t fps = 0;
    const char* frames = Tag(reader.input.get(), kFramesTag);
    const char* colon = frames ? std::strchr(frames, ':') : nullptr;
    // Reads "120:240" as frames 120 up to, but not including, 240. The test for the colon comes
    // first because the others use the pointer. An empty or backward range is refused, so the
    // part's length is at least 1 from here on.
    if (!colon || !ParseInt(std::string(frames, colon).c_str(), part.frames.first) ||
        !ParseInt(colon + 1, part.frames.last) || part.frames.last <= part.frames.first ||
        !ParseInt(Tag(reader.input.get(), kFpsTag), fps) || fps < 1 || fps > 1000 ||
        !ParseInt(Tag(reader.input.get(), kSongFramesTag), part.songFrames)) {
        error = path + " is not a segment of lumor render --segment: it names no frame range";
        return false;
    }
    // The bounds above keep the cast exact, and the product with kLongestSong further down small:
    // at 1000 fps it is 86,400,000 frames.
    part.fps = static_cast<int>(fps);
    const char* digest = Tag(reader.input.get(), kPacketsTag);
    if (!digest || std::strlen(digest) != kUnsealed.size() || digest == kUnsealed) {
        error = path + " is not a whole segment of lumor render --segment: it has no digest "
                       "of its packets";
        return false;
    }
    part.digest = digest;
    // The song's tags stand or fall together: without a path the part simply has no song, but with
    // one the size and the head must be there too.
    if (const char* songPath = Tag(reader.input.get(), kSongTag)) {
        Song song;
        song.path = songPath;
        const char* head = Tag(reader.input.get(), kSongHeadTag);
        // A path that does not begin with a slash is refused, since IdentifySong produces absolute
        // ones.
        if (!ParseInt(Tag(reader.input.get(), kSongSizeTag), song.size) || !head ||
            song.path.empty() || song.path[0] != '/') {
            error = path + " is damaged: its song's tags are incomplete";
            return false;
        }
        song.head = head;
        part.song = std::move(song);
    }
    // The tags are the file's word only: a range no song can have is refused before
    // anything is sized by it.
    if (part.frames.last > part.songFrames || part.songFrames > kLongestSong * fps) {
        error = path + " is damaged: its frames " + RangeText(part.frames) +
                " are not of a song of " + std::to_string(part.songFrames) + " frames";
        return false;
    }
    return true;
}

// Checks that the codec is one of those known here and keeps a copy of its parameters, which
// CheckSequence compares and Write gives to the output.
bool VideoJoiner::ReadPartCodec(PartReader& reader, Part& part, std::string& error)
{
    const std::string& path = part.path;
    if (!CodecOf(reader.stream->codecpar->codec_id, part.videoCodec)) {
        error = path + " is not a segment of lumor render --segment: its video is " +
                avcodec_get_name(reader.stream->codecpar->codec_id);
        return false;
    }
    // The pixel format is known only once a frame is decoded.
    if (reader.stream->codecpar->format < 0) {
        // FFmpeg keeps the packets it reads ahead here and hands them out again from
        // av_read_frame, so CheckPartPackets still gets them.
        const int rc = avformat_find_stream_info(reader.input.get(), nullptr);
        if (rc < 0) {
            error = path + " is damaged: " + AvError(rc);
            return false;
        }
    }
    // Copied after the step above, so that the pixel format is in the copy when SameCodec compares
    // it.
    part.codec.reset(avcodec_parameters_alloc());
    if (!part.codec || avcodec_parameters_copy(part.codec.get(), reader.stream->codecpar) < 0) {
        error = "out of memory";
        return false;
    }

    return true;
}

// Goes through the packets in decode order, which need not be the order of their frame numbers,
// and works out the part's `delay` along the way.
bool VideoJoiner::CheckPartPackets(PartReader& reader, Part& part, std::string& error)
{
    const std::string& path = part.path;
    // Every frame of its range exactly once, the first a key frame, and the bytes those
    // the segment was sealed with.
    const int64_t length = part.frames.last - part.frames.first;
    // One flag for each frame of the range. Its size comes from the tags, which ReadPartTags has
    // bounded.
    std::vector<bool> seen(static_cast<size_t>(length), false);
    PacketPtr packet(av_packet_alloc());
    int64_t count = 0;
    Sha256 sha;
    DigestHeaders(sha, *reader.stream->codecpar);
    for (;;) {
        const int rc = av_read_frame(reader.input.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            error = path + " is damaged: " + AvError(rc);
            return false;
        }
        // The timestamp, the key flag and the digest are all taken before av_packet_unref, which
        // clears the packet.
        const bool stamped = packet->pts != AV_NOPTS_VALUE;
        const int64_t frame = reader.FrameOf(packet->pts, part.fps);
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        DigestPacket(sha, frame, *packet);
        av_packet_unref(packet.get());
        // The range is tested before the flag is looked up, which keeps the index within `seen`. A
        // packet without a timestamp ends here too.
        if (!stamped || frame < part.frames.first || frame >= part.frames.last ||
            seen[static_cast<size_t>(frame - part.frames.first)]) {
            error = path + " is damaged: a frame outside " + RangeText(part.frames) + " or twice";
            return false;
        }
        // The first packet of a part must decode without the part before it, as at a join the
        // decoder comes from other frames.
        if (count == 0 && !key) {
            error = path + " is damaged: it does not start with a key frame";
            return false;
        }
        seen[static_cast<size_t>(frame - part.frames.first)] = true;
        // Finds how far a frame's number falls behind its place in decode order. For a part from
        // 100 with packets 100, 103, 101, 102 the terms are 0, -2, 1 and 1, so the delay is 1;
        // decode times 99, 100, 101, 102 then never pass the frame numbers.
        part.delay = std::max(part.delay, part.frames.first + count - frame);
        ++count;
    }
    // No frame was outside the range or there twice, so an equal count means that each is there
    // exactly once, and a smaller one that some are missing.
    if (count != length) {
        error = path + " is truncated: it holds " + std::to_string(count) + " of its " +
                std::to_string(length) + " frames (" + RangeText(part.frames) + ")";
        return false;
    }
    // Comes after the count, so a mismatch here is not a matter of missing frames: the headers,
    // key flags, order or bytes differ from what was sealed.
    if (sha.Hex() != part.digest) {
        error = path + " is damaged: its packets are not those it was written with";
        return false;
    }
    return true;
}

// The parts, sorted by their frames: encoded alike, of one song, and each starting where
// the one before ends, together covering `whole`.
bool VideoJoiner::CheckSequence(std::optional<FrameRange> whole, std::string& error) const
{
    // Needs at least one part; Check has refused an empty list before this is called.
    const Part& head = parts_.front();
    for (size_t i = 1; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        const Part& before = parts_[i - 1];
        // Each part is held against the first, which makes them all alike. The message adds the
        // encoder settings when size and rate agree.
        if (part.fps != head.fps || !SameCodec(*part.codec, *head.codec)) {
            error = part.path + " does not match " + head.path + ": " +
                    Describe(*part.codec, part.fps) + " against " +
                    Describe(*head.codec, head.fps) +
                    (part.fps == head.fps && part.codec->width == head.codec->width &&
                             part.codec->height == head.codec->height
                         ? ", with other encoder settings"
                         : "");
            return false;
        }
        // Two parts without a song count as the same; one with and one without do not.
        const auto sameSong = [](const std::optional<Song>& a, const std::optional<Song>& b) {
            return a.has_value() == b.has_value() &&
                   (!a || (a->path == b->path && a->size == b->size && a->head == b->head));
        };
        if (part.songFrames != head.songFrames || !sameSong(part.song, head.song)) {
            error = part.path + " does not match " + head.path + ": it is of a song of " +
                    std::to_string(part.songFrames) + " frames, not " +
                    std::to_string(head.songFrames);
            return false;
        }
        // The end named is the smaller of the two, so the message holds just the shared frames: 0
        // to 120 with 100 to 240 gives 100 to 120, and 0 to 240 with 100 to 120 gives the same.
        if (part.frames.first < before.frames.last) {
            error = part.path + " overlaps " + before.path + ": frames " +
                    RangeText({part.frames.first, std::min(part.frames.last, before.frames.last)}) +
                    " are in both";
            return false;
        }
        // Here the end of one part and the start of the next bound the gap: 0 to 120 followed by
        // 150 to 240 lacks 120 to 150.
        if (part.frames.first > before.frames.last) {
            error = "frames " + RangeText({before.frames.last, part.frames.first}) +
                    " are missing: no part between " + before.path + " and " + part.path;
            return false;
        }
    }
    // The ends too: a missing first or last part leaves frames no part holds.
    const FrameRange want = whole.value_or(FrameRange{0, head.songFrames});
    if (head.frames.first > want.first) {
        error = "frames " + RangeText({want.first, head.frames.first}) +
                " are missing: no part before " + head.path;
        return false;
    }
    const Part& tail = parts_.back();
    if (tail.frames.last < want.last) {
        error = "frames " + RangeText({tail.frames.last, want.last}) +
                " are missing: no part after " + tail.path;
        return false;
    }
    // The parts now cover at least what is wanted, so what remains is too much. It is refused, not
    // cut: parts holding 0 to 240 do not serve for 0 to 120.
    if (head.frames.first < want.first || tail.frames.last > want.last) {
        error = "the parts hold frames " + RangeText({head.frames.first, tail.frames.last}) +
                ", not " + RangeText(want);
        return false;
    }
    return true;
}

// Null when the parts carry no song or no Check has succeeded. The pointer is into song_, so the
// next call of Check makes it invalid.
const VideoJoiner::Song* VideoJoiner::RecordedSong() const
{
    return song_ ? &*song_ : nullptr;
}

// The first start and the last end describe the whole, because Check left the parts sorted and
// without gaps. Without parts it is an empty range.
FrameRange VideoJoiner::Frames() const
{
    return parts_.empty() ? FrameRange{}
                          : FrameRange{parts_.front().frames.first, parts_.back().frames.last};
}

int VideoJoiner::Fps() const
{
    return parts_.empty() ? 0 : parts_.front().fps;
}
int64_t VideoJoiner::SongFrames() const
{
    return parts_.empty() ? 0 : parts_.front().songFrames;
}
VideoCodec VideoJoiner::Codec() const
{
    return parts_.empty() ? VideoCodec::H264 : parts_.front().videoCodec;
}

// The joined file as it is written: its muxer, its streams and the sound written so far.
struct VideoJoiner::Joined {
    // This and `error` are references to the caller's strings, which must outlive this object;
    // Fail writes straight into the caller's message.
    const std::string& output;
    std::string& error;
    const EncodedAudio* audio = nullptr;  // null or empty: no sound
    OutputFormatPtr out{};
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    // One packet serves pictures and sound in turn; it must be blank again before its next use.
    PacketPtr packet{};
    // Index of the first sound packet not yet written. It only moves forward, so the sound goes on
    // across the parts without a repeat.
    size_t soundNext = 0;

    // Returns false in every case, so that callers can return its result. A code of zero or more
    // adds no FFmpeg text, and an empty `what` leaves out the second colon. The message names the
    // target, not the temporary file that is being written.
    bool Fail(const std::string& what, int code)
    {
        error = "cannot write " + output + ": " + what +
                (code < 0 ? (what.empty() ? "" : ": ") + AvError(code) : "");
        return false;
    }

    // Sets up the streams, opens the file and writes the header, in that order: the muxer needs
    // the streams complete when the header is written.
    bool Open(const std::string& path, const Part& head, const VideoFormat& format)
    {
        AVFormatContext* raw = nullptr;
        const char* muxer = VideoFormat::MuxerName(format.container);
        // The muxer is asked for by name, so the ending of the temporary file's path plays no part
        // in the choice.
        int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, path.c_str());
        if (rc < 0 || !raw)
            return Fail(std::string("no ") + muxer + " muxer", rc);
        out.reset(raw);
        if (VideoFormat::RandomUnlessBitexact(format.container))
            out->flags |= AVFMT_FLAG_BITEXACT;
        const std::pair<const char*, const std::string*> tags[] = {{"title", &format.tags.title},
                                                                   {"artist", &format.tags.artist},
                                                                   {"album", &format.tags.album}};
        for (const auto& [key, value] : tags) {
            if (!value->empty())
                av_dict_set(&out->metadata, key, value->c_str(), 0);
        }
        video = avformat_new_stream(out.get(), nullptr);
        if (!video)
            return Fail("out of memory", 0);
        // The first part's parameters stand for all of them, as CheckSequence found them equal.
        rc = avcodec_parameters_copy(video->codecpar, head.codec.get());
        if (rc < 0)
            return Fail("", rc);
        video->codecpar->codec_tag = 0;  // the part's container's own; the output picks its own
        // The tag Apple's players need to play HEVC from MP4 and QuickTime files.
        if (head.videoCodec == VideoCodec::Hevc &&
            (format.container == VideoContainer::Mp4 || format.container == VideoContainer::Mov))
            video->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // A wish only: writing the header may set another time base, which is why CopyPart
        // rescales to the stream's own.
        video->time_base = AVRational{1, head.fps};
        video->avg_frame_rate = AVRational{head.fps, 1};
        if (audio) {
            sound = avformat_new_stream(out.get(), nullptr);
            if (!sound)
                return Fail("out of memory", 0);
            rc = avcodec_parameters_copy(sound->codecpar, audio->Parameters());
            if (rc < 0)
                return Fail("", rc);
            sound->time_base = audio->TimeBase();
        }
        rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0)
            return Fail("", rc);
        AVDictionary* options = nullptr;
        // The index up front, so players can start before the whole file is read.
        if (format.container == VideoContainer::Mp4 || format.container == VideoContainer::Mov)
            av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(out.get(), &options);
        // The muxer leaves the options it did not use in the dictionary, so it is freed whether
        // the header was written or not.
        av_dict_free(&options);
        if (rc < 0)
            return Fail("", rc);
        packet.reset(av_packet_alloc());
        return packet ? true : Fail("out of memory", 0);
    }

    // The sound follows the pictures, so the muxer never holds much.
    int WriteSound(int64_t upTo)
    {
        if (!audio)
            return 0;
        const std::vector<EncodedAudio::Packet>& packets = audio->Packets();
        // Sends the packets that are due once `upTo` frames have been written. With afterFrames of
        // 0, 1, 1 and 2, a call with 1 sends three and leaves the fourth for the next frame.
        for (; soundNext < packets.size() && packets[soundNext].afterFrames <= upTo; ++soundNext) {
            // The muxer takes the packet's data; the kept packet stays whole.
            const int copied = av_packet_ref(packet.get(), packets[soundNext].packet);
            if (copied < 0)
                return copied;
            const int wrote = MuxPacket(out.get(), sound, packet.get(), audio->TimeBase());
            if (wrote < 0)
                return wrote;
        }
        return 0;
    }

    // Copies one part's packets, renumbered from `base` with decode times `delay` behind.
    bool CopyPart(const Part& part, int64_t base, int64_t delay, int64_t& written)
    {
        // Opens the part anew, as Check closed it. Its packets are held against the stored range
        // and digest as they are copied.
        PartReader reader;
        if (!reader.Open(part.path, error))
            return false;
        // The packet's place in decode order within this part, from which its decode time is made.
        int64_t index = 0;
        Sha256 sha;
        DigestHeaders(sha, *reader.stream->codecpar);
        for (;;) {
            // Asked before each packet. Returning false makes Write end before the commit, so the
            // output does not take its name.
            if (Interrupted()) {
                error = "interrupted";
                return false;
            }
            int rc = av_read_frame(reader.input.get(), packet.get());
            if (rc == AVERROR_EOF)
                break;
            if (rc < 0) {
                error = part.path + " is damaged: " + AvError(rc);
                return false;
            }
            // Checked on the first reading; a part changed since is refused as it stands.
            const int64_t frame = reader.FrameOf(packet->pts, part.fps);
            if (index >= part.frames.last - part.frames.first || frame < part.frames.first ||
                frame >= part.frames.last) {
                error = part.path + " changed while it was joined";
                return false;
            }
            // Must come before the write, which takes the packet's data away.
            DigestPacket(sha, frame, *packet);
            // Moves the first joined frame to 0: with a base of 120, frame 150 is shown at 30.
            packet->pts = frame - base;
            // Decode times rise by one for each packet, across joins too. With base 0 and delay 2,
            // a part of frames 0 to 100 ends at 0 + 99 - 2 = 97 and the next one starts at 100 + 0
            // - 2 = 98. As `delay` is at least this part's own, the time is never later than the
            // pts.
            packet->dts = part.frames.first + index - delay - base;
            packet->duration = 1;
            // The old byte position belongs to the part's file and says nothing about the output.
            packet->pos = -1;
            packet->stream_index = video->index;
            av_packet_rescale_ts(packet.get(), AVRational{1, part.fps}, video->time_base);
            // FFmpeg takes over the packet's data and leaves it blank, ready for WriteSound and
            // for the next read.
            rc = av_interleaved_write_frame(out.get(), packet.get());
            if (rc < 0)
                return Fail("", rc);
            ++index;
            ++written;
            // `written` counts over all parts, which is the count that the sound packets'
            // afterFrames is compared with.
            rc = WriteSound(written);
            if (rc < 0)
                return Fail("", rc);
        }
        // The digest can be compared only at the end, when the packets are already in the
        // temporary file; a mismatch keeps that file from being committed.
        if (index != part.frames.last - part.frames.first || sha.Hex() != part.digest) {
            error = part.path + " changed while it was joined";
            return false;
        }
        return true;
    }

    // Writes the sound that is left, then the trailer, then closes the file. The result of closing
    // counts as well, since buffered bytes may be written only then.
    bool Finish()
    {
        int rc = WriteSound(INT64_MAX);
        if (rc >= 0)
            rc = av_write_trailer(out.get());
        if (rc >= 0)
            rc = avio_closep(&out->pb);
        return rc < 0 ? Fail("", rc) : true;
    }
};

// Needs a Check that succeeded. The joined video is built in a temporary file beside `output`,
// which gets its name at the very end, so a failure on the way does not leave a half-written
// output under that name.
bool VideoJoiner::Write(const std::string& output, const EncodedAudio* audio,
                        const VideoFormat& format, std::string& error)
{
    if (!StartFfmpeg(error))
        return false;
    if (parts_.empty()) {
        error = "no parts to join";
        return false;
    }
    const Part& head = parts_.front();
    // The packets keep their codec, so the container has to take it as it is. Of `format`, only
    // the container and the tags matter here; its codec and quality settings are not used.
    if (!VideoFormat::Holds(format.container, head.videoCodec)) {
        error = std::string("a .") + VideoFormat::Extension(format.container) +
                " file cannot hold the parts' " + VideoFormat::CodecName(head.videoCodec) +
                " video";
        return false;
    }
    const int64_t base = head.frames.first;
    const bool withAudio = audio && !audio->Empty();
    // Encoded for these frames: anything else is a caller's mistake.
    assert(!withAudio || audio->Frames() == Frames().last - base);
    // Decode times run behind by the most any part needs, the same for all, so that they
    // rise across the joins.
    int64_t delay = 0;
    // With delays of its own, a part without delay could end at decode time 99 and the next, with
    // a delay of 2, start at 98, going backwards. Using 2 for both gives 97 and then 98.
    for (const Part& part : parts_)
        delay = std::max(delay, part.delay);

    TempFile temp;
    if (!temp.CreateBeside(output, error))
        return false;
    // The values follow the order in which Joined declares its members, so a change there must be
    // made here too.
    Joined joined{output, error, withAudio ? audio : nullptr, {}, nullptr, nullptr, {}, 0};
    if (!joined.Open(temp.Path(), head, format))
        return false;
    int64_t written = 0;
    for (const Part& part : parts_) {
        if (!joined.CopyPart(part, base, delay, written))
            return false;
    }
    // Commit runs only if Finish has written the trailer and closed the file without an error.
    return joined.Finish() && temp.Commit(error);
}

}  // namespace lumor
