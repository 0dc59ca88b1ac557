// A render's frames as a video segment, the one the frames of this process make: the
// output itself for --segment, else a part that is joined with the sound afterwards.
#pragma once

#include "host/render/FrameSink.h"
#include "host/video/SegmentEncoder.h"

namespace lumor {

class VideoSink : public FrameSink {
public:
    explicit VideoSink(SegmentEncoder::Segment segment) : encoder_(std::move(segment)) {}

    bool Take(int64_t frame, const uint8_t* rgba, int width, int height,
              std::string& error) override
    {
        return encoder_.AddFrame(frame, rgba, width, height, error);
    }
    bool Finish(std::string& error) override { return encoder_.Finish(error); }

private:
    SegmentEncoder encoder_;  // removes an unfinished file itself
};

}  // namespace lumor
