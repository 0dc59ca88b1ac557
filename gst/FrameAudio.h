// A pipeline's audio cut on the render's frame grid. Frame n's spectrum is the window that
// ends at FrameSample(n), taken through the same OfflineClip that `lumor render` reads a
// song with, and its own samples run on to FrameSample(n + 1). So the same samples give
// the same spectrum, frame by frame, however the pipeline cuts them into buffers.
//
// A frame is whole once its last sample has come, as a render counts the frames of a song:
// the samples after the last whole frame make none. Holds only what is not yet heard.
#pragma once

#include "host/render/RenderSession.h"
#include "host/audio/OfflineClip.h"
#include "host/audio/SampleStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumor {

class FrameAudio {
public:
    FrameAudio(int sampleRate, FrameRate fps);
    FrameAudio(const FrameAudio&) = delete;
    FrameAudio& operator=(const FrameAudio&) = delete;

    // Stereo frames, interleaved, following those pushed before.
    void Push(const float* stereo, int64_t frames);

    // The next frame, counted from the first sample pushed.
    int64_t Next() const { return next_; }
    bool Empty() const { return received_ == 0; }
    // Whether the next frame's samples have all come.
    bool Ready() const;
    // The next frame's spectrum and its own samples (stereo, interleaved), and the spectrum
    // of the frame after it, which those samples complete; then moves on. Only when Ready().
    void Take(uint8_t spectrum[kSpectrumBands], std::vector<float>& samples,
              uint8_t following[kSpectrumBands]);

private:
    // What has come and the clip has not read yet.
    class Pending : public SampleStream {
    public:
        explicit Pending(int rate) : rate_(rate) {}
        int SampleRate() const override { return rate_; }
        int64_t Read(float* stereo, int64_t frames, std::string& error) override;
        bool Seek(int64_t, std::string&) override { return false; }
        int64_t LengthFrames() const override { return -1; }

        void Push(const float* stereo, int64_t frames);
        // Frames held from the read position on.
        int64_t Held() const { return static_cast<int64_t>(samples_.size() - head_) / 2; }
        const float* At() const { return samples_.data() + head_; }

    private:
        int rate_;
        std::vector<float> samples_;
        size_t head_ = 0;  // floats already read
    };

    int rate_;
    FrameRate fps_;
    Pending pending_;
    OfflineClip clip_;
    int64_t received_ = 0;
    int64_t next_ = 0;
    bool heard_ = false;  // spectrum_ is the next frame's
    uint8_t spectrum_[kSpectrumBands] = {};
};

}  // namespace lumor
