#pragma once

#include "host/audio/AudioClip.h"
#include "host/audio/SampleStream.h"

#include <cstdint>
#include <vector>

namespace lumor {

// A built-in tune (kick, bass, chords, arpeggio, hats, noise and a rising sweep) that moves
// low, mid and high bands alike, made as it is read. Deterministic: the same arguments give
// the same samples, read in one go or in blocks, and after any seek.
class DemoTune : public SampleStream {
public:
    explicit DemoTune(double seconds = 20.0, int sampleRate = 48000);

    int SampleRate() const override { return rate_; }
    int64_t Read(float* stereo, int64_t frames, std::string& error) override;
    bool Seek(int64_t frame, std::string& error) override;
    int64_t LengthFrames() const override { return frames_; }

private:
    // Everything a sample depends on besides its index.
    struct State {
        int64_t index = 0;
        uint32_t noise = 0x1234567u;  // fixed seed: same tune every run
        double lastNoise = 0.0;
        double sweepPhase = 0.0;
        double kickPhase = 0.0;
    };
    void Next(float& outLeft, float& outRight);

    int rate_ = 0;
    int64_t frames_ = 0;
    State state_;
    // The state at the start of each second made so far, so a seek replays at most one.
    std::vector<State> seconds_;
};

// The whole tune in memory, for short uses.
AudioClip SynthesizeDemoTune(double seconds = 20.0, int sampleRate = 48000);

}  // namespace lumor
