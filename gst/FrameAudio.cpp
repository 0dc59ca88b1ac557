#include "FrameAudio.h"

#include <algorithm>
#include <cassert>

namespace lumor {

int64_t FrameAudio::Pending::Read(float* stereo, int64_t frames, std::string&)
{
    const int64_t count = std::min(frames, Held());
    std::copy_n(At(), 2 * count, stereo);
    head_ += static_cast<size_t>(2 * count);
    return count;
}

void FrameAudio::Pending::Push(const float* stereo, int64_t frames)
{
    // What was read goes once it is most of the store, so a long run copies each sample
    // about twice.
    if (head_ > 0 && head_ >= samples_.size() / 2) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(head_));
        head_ = 0;
    }
    samples_.insert(samples_.end(), stereo, stereo + 2 * frames);
}

FrameAudio::FrameAudio(int sampleRate, FrameRate fps)
    : rate_(sampleRate), fps_(fps), pending_(sampleRate), clip_(pending_, std::string())
{
    assert(sampleRate > 0 && fps.num > 0 && fps.den > 0);
}

void FrameAudio::Push(const float* stereo, int64_t frames)
{
    pending_.Push(stereo, frames);
    received_ += frames;
}

bool FrameAudio::Ready() const
{
    // Frame n is whole when (n + 1) / fps seconds of samples have come, exactly.
    return (next_ + 1) * rate_ * fps_.den <= received_ * fps_.num;
}

void FrameAudio::Take(uint8_t spectrum[kSpectrumBands], std::vector<float>& samples,
                      uint8_t following[kSpectrumBands])
{
    assert(Ready());
    const int64_t first = FrameSample(next_, fps_, rate_);
    const int64_t end = FrameSample(next_ + 1, fps_, rate_);
    std::string ignored;  // the samples are all here: reading them cannot fail
    if (!heard_) {
        clip_.HearUpTo(first, ignored);
        clip_.Spectrum(spectrum_);
    }
    std::copy_n(spectrum_, kSpectrumBands, spectrum);
    const int64_t count = std::min(end - first, pending_.Held());
    samples.assign(pending_.At(), pending_.At() + 2 * count);
    clip_.HearUpTo(end, ignored);
    clip_.Spectrum(spectrum_);
    heard_ = true;
    std::copy_n(spectrum_, kSpectrumBands, following);
    ++next_;
}

}  // namespace lumor
