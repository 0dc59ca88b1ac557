// Parts of one video, each a segment written by `lumor render --segment` (or by a worker
// of a parallel render), joined into one file without re-encoding, the song's sound
// encoded once. A segment is one video stream whose frames carry their numbers in the
// whole render as timestamps, and whose tags say which frames it must hold, so that a
// truncated part is told from a short one, the song it was drawn from, and a digest of its
// packets as the demuxer gives them, so that a damaged byte is told from a good part.
#pragma once

#include "host/app/FrameRange.h"
#include "host/video/VideoFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecParameters;

namespace lumor {

class EncodedAudio;

class VideoJoiner {
public:
    // The tags of a segment: its frames "A:B", the frame rate, and the frames of the whole
    // song at that rate (which tells parts of different songs apart).
    static constexpr const char* kFramesTag = "LUMOR_FRAMES";
    static constexpr const char* kFpsTag = "LUMOR_FPS";
    static constexpr const char* kSongFramesTag = "LUMOR_SONG_FRAMES";
    // The SHA-256 of the segment's codec headers and packets (Seal writes it); and the song,
    // absent for the demo tune: its absolute path, size and the digest of its start.
    static constexpr const char* kPacketsTag = "LUMOR_PACKETS_SHA256";
    static constexpr const char* kSongTag = "LUMOR_SONG";
    static constexpr const char* kSongSizeTag = "LUMOR_SONG_SIZE";
    static constexpr const char* kSongHeadTag = "LUMOR_SONG_HEAD";
    // The packets tag's value until Seal replaces it, of the digest's length.
    static const std::string kUnsealed;
    // The one container segments are written in: it holds every codec.
    static constexpr VideoContainer kSegmentContainer = VideoContainer::Mkv;

    // A song as the segments record it.
    struct Song {
        std::string path;  // absolute
        int64_t size = 0;
        std::string head;  // SHA-256 of its first kSongHeadBytes
    };
    static constexpr int64_t kSongHeadBytes = 1 << 20;
    // The record of the song file at `path`; false with one line when it cannot be read.
    static bool IdentifySong(const std::string& path, Song& song, std::string& error);

    // Writes the digest of a finished segment, written with kPacketsTag set to kUnsealed,
    // into it in place. False with one line.
    static bool Seal(const std::string& path, std::string& error);

    VideoJoiner();
    ~VideoJoiner();
    VideoJoiner(const VideoJoiner&) = delete;
    VideoJoiner& operator=(const VideoJoiner&) = delete;

    // Reads every part through: each must be a whole segment, and together, in the order
    // of their frames, contiguous and encoded alike, from one song, covering `whole`
    // (default: every frame of the song). False with one line naming the part.
    bool Check(const std::vector<std::string>& parts, std::optional<FrameRange> whole,
               std::string& error);

    // After Check: the frames the parts cover, their rate, codec and song length.
    FrameRange Frames() const;
    int Fps() const;
    int64_t SongFrames() const;
    VideoCodec Codec() const;
    // The song the parts were drawn from; null for the demo tune.
    const Song* RecordedSong() const;

    // Writes `output` in `format`'s container with its tags: the parts' frames, numbered
    // from 0, and `audio` (finished, encoded for `format` and for as many frames as the
    // parts hold; may be null). Written under a temporary name and renamed when complete;
    // an interrupt stops it with nothing written.
    bool Write(const std::string& output, const EncodedAudio* audio, const VideoFormat& format,
               std::string& error);

private:
    struct Part;
    struct PartReader;
    struct Joined;
    static bool ReadPartTags(PartReader& reader, Part& part, std::string& error);
    static bool ReadPartCodec(PartReader& reader, Part& part, std::string& error);
    // Every frame of the part's range exactly once, the first a key frame, and the bytes
    // those it was sealed with.
    static bool CheckPartPackets(PartReader& reader, Part& part, std::string& error);
    bool CheckSequence(std::optional<FrameRange> whole, std::string& error) const;
    std::vector<Part> parts_;
    std::optional<Song> song_;
};

}  // namespace lumor
