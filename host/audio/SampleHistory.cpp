#include "host/audio/SampleHistory.h"

#include <algorithm>
#include <cassert>

namespace lumor {

SampleHistory::SampleHistory(size_t capacityFrames)
    : capacity_(capacityFrames), ring_(2 * capacityFrames, 0.0f)
{
    assert(capacityFrames > 0);
}

void SampleHistory::Reset(int64_t start)
{
    start_ = end_ = start;
}

int64_t SampleHistory::Begin() const
{
    return std::max(start_, end_ - static_cast<int64_t>(capacity_));
}

void SampleHistory::Push(const float* stereo, int64_t frames)
{
    // Only the newest capacity frames of a long block can stay.
    const int64_t skip = std::max<int64_t>(0, frames - static_cast<int64_t>(capacity_));
    // One division for the block, not one a sample: this runs for every sample of a render.
    size_t slot = static_cast<size_t>((end_ + skip) % static_cast<int64_t>(capacity_));
    for (int64_t i = skip; i < frames; ++i) {
        ring_[2 * slot] = stereo[2 * i];
        ring_[2 * slot + 1] = stereo[2 * i + 1];
        if (++slot == capacity_)
            slot = 0;
    }
    end_ += frames;
}

void SampleHistory::Mono(int64_t end, float* out, size_t count) const
{
    const int64_t first = end - static_cast<int64_t>(count);
    const int64_t begin = Begin();
    const int64_t cap = static_cast<int64_t>(capacity_);
    // Frames held are [max(begin, 0), end_); those around them are silence.
    const int64_t heldFirst = std::clamp(std::max<int64_t>(begin, 0), first, end);
    const int64_t heldEnd = std::clamp(end_, heldFirst, end);
    size_t i = 0;
    for (; i < static_cast<size_t>(heldFirst - first); ++i)
        out[i] = 0.0f;
    if (heldEnd > heldFirst) {
        size_t slot = static_cast<size_t>(heldFirst % cap);
        for (int64_t n = heldFirst; n < heldEnd; ++n, ++i) {
            // The same mix, to the bit, as a clip's mono track.
            out[i] = 0.5f * (ring_[2 * slot] + ring_[2 * slot + 1]);
            if (++slot == capacity_)
                slot = 0;
        }
    }
    for (; i < count; ++i)
        out[i] = 0.0f;
}

int64_t SampleHistory::Stereo(int64_t first, float* out, int64_t frames) const
{
    assert(first >= Begin() && first <= end_);
    const int64_t count = std::clamp<int64_t>(end_ - first, 0, frames);
    const int64_t cap = static_cast<int64_t>(capacity_);
    for (int64_t i = 0; i < count; ++i) {
        const size_t at = 2 * static_cast<size_t>((first + i) % cap);
        out[2 * i] = ring_[at];
        out[2 * i + 1] = ring_[at + 1];
    }
    return count;
}

}  // namespace lumor
