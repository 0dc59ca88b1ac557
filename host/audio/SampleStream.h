// Audio read in order, a block at a time: stereo float frames in -1..1, interleaved.
// A file's decoder and a clip in memory both give one, so playback, capture and the
// offline render never need a whole song at once.
#pragma once

#include <cstdint>
#include <string>

namespace lumor {

// The rate the host takes where no song decides it: the demo tune's, live capture's, the
// output's for a song at an odd rate, and an encoder's for a rate it cannot carry.
constexpr int kDefaultSampleRate = 48000;

class SampleStream {
public:
    virtual ~SampleStream() = default;

    virtual int SampleRate() const = 0;
    // Up to `frames` frames into `stereo` (2 * frames floats). Returns how many were
    // written: fewer than asked only at the end, 0 once it is reached, -1 (with `error`,
    // one line) when the audio cannot be read on. After -1 the stream gives nothing more.
    virtual int64_t Read(float* stereo, int64_t frames, std::string& error) = 0;
    // Moves so that the next Read starts at `frame` (clamped at 0; past the end, Read gives 0).
    virtual bool Seek(int64_t frame, std::string& error) = 0;
    // The stated length in frames, or -1 when the stream does not know it in advance.
    virtual int64_t LengthFrames() const = 0;
};

}  // namespace lumor
