#pragma once

#include "host/audio/AudioClip.h"
#include "host/app/WorkerThreads.h"
#include "host/audio/SampleStream.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace lumor {

// A built-in tune (kick, bass, chords, arpeggio, hats, noise and a rising sweep) that moves
// low, mid and high bands alike, made as it is read. Deterministic: the same arguments give
// the same samples, read in one go or in blocks, and after any seek.
class DemoTune : public SampleStream {
public:
    explicit DemoTune(double seconds = 20.0, int sampleRate = kDefaultSampleRate);
    ~DemoTune() override;
    DemoTune(const DemoTune&) = delete;
    DemoTune& operator=(const DemoTune&) = delete;

    int SampleRate() const override { return rate_; }
    int64_t Read(float* stereo, int64_t frames, std::string& error) override;
    bool Seek(int64_t frame, std::string& error) override;
    int64_t LengthFrames() const override { return frames_; }

private:
    // What a sample carries over to the next, at the start of sample `index`.
    struct State {
        int64_t index = 0;
        uint32_t noise = 0x1234567u;  // fixed seed: same tune every run
        double lastNoise = 0.0;
        double sweepPhase = 0.0;
        double kickPhase = 0.0;
    };
    // What each sample of a stretch takes from the one before: worked out in order, which
    // is cheap, so that the samples themselves, which are dear, can be made in parallel.
    struct Carried {
        std::vector<double> kickPhase;
        std::vector<double> sweepPhase;
        std::vector<double> white;
        std::vector<double> lastNoise;
        std::vector<uint8_t> kickStarts;
    };
    // Samples [start, end) of the tune.
    struct Block {
        int64_t start = 0;
        int64_t end = 0;
        std::vector<float> stereo;
        Carried carried;
    };

    // Samples are made a second at a time, one block ahead of the reader.
    int64_t BlockFrames() const { return std::max(1, rate_); }
    static constexpr int64_t kSeekBlocks = 4;
    // Advances `state` by `count` samples (at most kSeekBlocks blocks) into `carried`,
    // keeping the state at each whole second in seconds_.
    void Carry(Carried& carried, State& state, int64_t count);
    void Sample(const Carried& carried, int64_t index, size_t at, float& outLeft,
                float& outRight) const;
    // Makes the block after next_ into `block`, advancing next_.
    void Make(Block& block);
    // The block after current_ becomes current_.
    void NextBlock();
    // Waits for the block being made ahead, if any.
    void WaitAhead();

    // The samples of a block are made by these; the block ahead by maker_, which hands
    // its parts to them.
    WorkerThreads threads_;
    int rate_ = 0;
    int64_t frames_ = 0;
    double noteHz_[128] = {};
    int64_t position_ = 0;
    Block current_;
    Block ahead_;
    bool aheadReady_ = false;
    std::thread maker_;  // making ahead_
    State next_;         // after the last block made or being made
    // The state at the start of each second carried so far, so a seek back replays at most one.
    std::vector<State> seconds_;
};

// The whole tune in memory, for short uses.
AudioClip SynthesizeDemoTune(double seconds = 20.0, int sampleRate = kDefaultSampleRate);

}  // namespace lumor
