#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumor {

// The most recent stereo frames of a stream, by their frame number: what the spectrum
// needs of the past, and what a paused player queued but never played. It keeps a fixed
// number of frames, however long the stream. Not thread-safe; its owner locks.
class SampleHistory {
public:
    explicit SampleHistory(size_t capacityFrames);

    // Forgets everything; the next frame pushed is frame `start`.
    void Reset(int64_t start);
    void Push(const float* stereo, int64_t frames);

    // Frame numbers held: [Begin, End).
    int64_t Begin() const;
    int64_t End() const { return end_; }

    // The mono mix of frames [end - count, end), oldest first; frames not held are silence.
    void Mono(int64_t end, float* out, size_t count) const;
    // Stereo frames from `first` on, up to `frames` and to End(); returns how many. `first`
    // must be held.
    int64_t Stereo(int64_t first, float* out, int64_t frames) const;

private:
    size_t capacity_;
    std::vector<float> ring_;  // interleaved; frame n at (n mod capacity)
    int64_t start_ = 0;        // the first frame pushed since Reset
    int64_t end_ = 0;
};

}  // namespace lumor
