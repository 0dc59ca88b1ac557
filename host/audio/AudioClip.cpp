/*
 * Builds in-memory clips from raw samples, a decoded file or part of another clip. Load and Slice
 * both end in FromInterleaved, which evens the sample count and rebuilds the mono mix. FrameCount
 * is that mix's size, so stereo_ must not change without BuildMono running again.
 */
#include "host/audio/AudioClip.h"

#include "host/audio/AudioDecoder.h"

#include <algorithm>
#include <cmath>

namespace lumor {

double AudioClip::DurationSeconds() const
{
    return sampleRate_ > 0 ? static_cast<double>(FrameCount()) / sampleRate_ : 0.0;
}

AudioClip AudioClip::FromInterleaved(std::vector<float> stereo, int sampleRate)
{
    AudioClip clip;
    // Clearing the low bit drops an unpaired last sample: 7 samples become 6, which is 3 whole
    // frames.
    stereo.resize(stereo.size() & ~size_t(1));
    clip.sampleRate_ = sampleRate;
    clip.stereo_ = std::move(stereo);
    clip.BuildMono();
    return clip;
}

void AudioClip::BuildMono()
{
    const size_t frames = stereo_.size() / 2;
    mono_.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        mono_[i] = 0.5f * (stereo_[2 * i] + stereo_[2 * i + 1]);
}

AudioClip AudioClip::Slice(double startSeconds, double durationSeconds) const
{
    const int64_t frames = FrameCount();
    int64_t first = static_cast<int64_t>(std::llround(std::max(0.0, startSeconds) * sampleRate_));
    first = std::min(first, frames);
    int64_t last = frames;
    if (durationSeconds >= 0.0)
        last = std::min(frames,
                        first + static_cast<int64_t>(std::llround(durationSeconds * sampleRate_)));
    // Frame indexes double into sample indexes. At 48000 Hz, Slice(0.5, 1.0) of a 2 s clip copies
    // frames 24000 to 72000, samples 48000 to 144000.
    std::vector<float> part(stereo_.begin() + 2 * first, stereo_.begin() + 2 * last);
    return FromInterleaved(std::move(part), sampleRate_);
}

bool AudioClip::Load(const std::string& path, AudioClip& out, std::string& error)
{
    out = AudioClip();
    AudioDecoder decoder;
    if (!decoder.Open(path, error))
        return false;
    std::vector<float> samples;
    constexpr int64_t kBlock = 16384;
    for (;;) {
        const size_t at = samples.size();
        samples.resize(at + 2 * kBlock);
        const int64_t got = decoder.Read(samples.data() + at, kBlock, error);
        if (got < 0)
            return false;
        // Cuts the block back to the frames that actually came.
        samples.resize(at + 2 * static_cast<size_t>(got));
        if (got == 0)
            break;
    }
    out = FromInterleaved(std::move(samples), decoder.SampleRate());
    return true;
}

}  // namespace lumor
