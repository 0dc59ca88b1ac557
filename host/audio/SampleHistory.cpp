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
    for (int64_t i = skip; i < frames; ++i) {
        const size_t at = 2 * static_cast<size_t>((end_ + i) % static_cast<int64_t>(capacity_));
        ring_[at] = stereo[2 * i];
        ring_[at + 1] = stereo[2 * i + 1];
    }
    end_ += frames;
}

void SampleHistory::Mono(int64_t end, float* out, size_t count) const
{
    const int64_t first = end - static_cast<int64_t>(count);
    const int64_t begin = Begin();
    const int64_t cap = static_cast<int64_t>(capacity_);
    for (size_t i = 0; i < count; ++i) {
        const int64_t n = first + static_cast<int64_t>(i);
        if (n < begin || n >= end_ || n < 0) {
            out[i] = 0.0f;
            continue;
        }
        const size_t at = 2 * static_cast<size_t>(n % cap);
        // The same mix, to the bit, as a clip's mono track.
        out[i] = 0.5f * (ring_[at] + ring_[at + 1]);
    }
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
