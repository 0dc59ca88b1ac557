#pragma once

#include "host/audio/AudioClip.h"
#include "host/audio/SampleStream.h"

namespace lumor {

// A clip in memory read as a stream. The clip must outlive it.
class ClipStream : public SampleStream {
public:
    explicit ClipStream(const AudioClip& clip) : clip_(clip) {}

    int SampleRate() const override { return clip_.SampleRate(); }
    int64_t Read(float* stereo, int64_t frames, std::string& error) override;
    bool Seek(int64_t frame, std::string& error) override;
    int64_t LengthFrames() const override { return clip_.FrameCount(); }

private:
    const AudioClip& clip_;
    int64_t position_ = 0;
};

}  // namespace lumor
