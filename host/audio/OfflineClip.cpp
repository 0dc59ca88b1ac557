/*
 * Pulls a stream forward to a frame the caller chooses, then answers spectrum and position queries
 * for that frame. HearUpTo fills the history and moves now_, which Spectrum and Transport read, so
 * it comes first at each step.
 */
#include "host/audio/OfflineClip.h"

#include <algorithm>
#include <cassert>

namespace lumor {
namespace {
constexpr int64_t kBlock = 4096;
}  // namespace

OfflineClip::OfflineClip(SampleStream& stream, std::string title)
    : stream_(stream), title_(std::move(title)),
      history_(static_cast<size_t>(SpectrumAnalyzer::kWindowSize + kBlock))
{}

bool OfflineClip::HearUpTo(int64_t sample, std::string& error)
{
    assert(sample >= now_);
    float block[2 * kBlock];
    while (!ended_ && history_.End() < sample) {
        // Capped at the target, so nothing past it is read: going from 0 to 5000 takes 4096
        // frames, then 904.
        const int64_t got = stream_.Read(block, std::min(kBlock, sample - history_.End()), error);
        if (got < 0)
            return false;
        if (got == 0)
            ended_ = true;
        history_.Push(block, got);
    }
    // Moves on even when the stream ended earlier; the history gives silence there.
    now_ = sample;
    return true;
}

void OfflineClip::Spectrum(uint8_t out[kSpectrumBands])
{
    float window[SpectrumAnalyzer::kWindowSize];
    history_.Mono(now_, window, SpectrumAnalyzer::kWindowSize);
    analyzer_.Compute(window, SpectrumAnalyzer::kWindowSize, SpectrumAnalyzer::kWindowSize, out);
}

TransportState OfflineClip::Transport() const
{
    TransportState state;
    const int rate = stream_.SampleRate();
    if (rate > 0) {
        state.positionSeconds = static_cast<double>(now_) / rate;
        const int64_t length = stream_.LengthFrames();
        state.lengthSeconds = length > 0 ? static_cast<double>(length) / rate : 0.0;
    }
    return state;
}

}  // namespace lumor
