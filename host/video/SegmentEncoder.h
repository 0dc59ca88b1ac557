// A segment of a render as `lumor join` reads it: the encoder opened on the first frame,
// once the picture's size is known, with the tags that name the segment's frames and its
// song, its runs counted from the render's first frame, and its packets sealed when done.
#pragma once

#include "host/app/FrameRange.h"
#include "host/video/VideoEncoder.h"
#include "host/video/VideoFormat.h"
#include "host/video/VideoJoiner.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumor {

class SegmentEncoder {
public:
    struct Segment {
        std::string path;
        FrameRange frames;
        // The first frame of the whole render: the video's runs are counted from it.
        int64_t origin = 0;
        int fps = 60;
        int64_t songFrames = 0;                 // the whole song's at fps
        std::optional<VideoJoiner::Song> song;  // none for the demo tune
        VideoFormat format;                     // the codec's; the container is the segments'
    };

    explicit SegmentEncoder(Segment segment);

    // Frames in order from segment.frames.first; `rgba` is width*height*4, top row first.
    bool AddFrame(int64_t frame, const uint8_t* rgba, int width, int height, std::string& error);
    bool Finish(std::string& error);

private:
    bool Open(int width, int height, std::string& error);

    Segment segment_;
    VideoEncoder encoder_;
};

}  // namespace lumor
