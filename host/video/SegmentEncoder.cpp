/*
 * Writes one segment of a render through a VideoEncoder, adding the tags that the join reads. The
 * constructor fixes the container, the first frame opens the encoder, later frames pass straight
 * on, and Finish completes the file.
 */
#include "host/video/SegmentEncoder.h"

#include <utility>

namespace lumor {

SegmentEncoder::SegmentEncoder(Segment segment) : segment_(std::move(segment))
{
    segment_.format.container = VideoJoiner::kSegmentContainer;
    segment_.format.tags = {};  // the song's go into the joined file
}

bool SegmentEncoder::Open(int width, int height, std::string& error)
{
    if (width % 2 || height % 2) {
        error = "a video needs an even width and height; the picture is " + std::to_string(width) +
                "x" + std::to_string(height);
        return false;
    }
    const Segment& segment = segment_;
    // Frame numbers, tags and the hook are all set before the encoder opens, because its Open
    // writes the tags into the file's header.
    encoder_.SetFrameNumbers(segment.frames.first, segment.origin, VideoRunFrames(segment.fps));
    encoder_.AddTag(VideoJoiner::kFramesTag, RangeText(segment.frames));
    encoder_.AddTag(VideoJoiner::kFpsTag, std::to_string(segment.fps));
    encoder_.AddTag(VideoJoiner::kSongFramesTag, std::to_string(segment.songFrames));
    encoder_.AddTag(VideoJoiner::kPacketsTag, VideoJoiner::kUnsealed);
    if (segment.song) {
        encoder_.AddTag(VideoJoiner::kSongTag, segment.song->path);
        encoder_.AddTag(VideoJoiner::kSongSizeTag, std::to_string(segment.song->size));
        encoder_.AddTag(VideoJoiner::kSongHeadTag, segment.song->head);
    }
    encoder_.SetBeforeCommit(&VideoJoiner::Seal);
    return encoder_.Open(segment.path, width, height, segment.fps, segment.format, error);
}

// Only the segment's first frame opens the file and has its size checked; any other frame arriving
// before it fails, as the encoder is not open.
bool SegmentEncoder::AddFrame(int64_t frame, const uint8_t* rgba, int width, int height,
                              std::string& error)
{
    if (frame == segment_.frames.first && !Open(width, height, error))
        return false;
    return encoder_.AddFrame(rgba, error);
}

bool SegmentEncoder::Finish(std::string& error)
{
    return encoder_.Finish(error);
}

}  // namespace lumor
