#pragma once

#include "host/audio/SampleHistory.h"
#include "host/audio/SampleStream.h"
#include "host/audio/SoundSource.h"
#include "host/audio/SpectrumAnalyzer.h"

#include <string>

namespace lumor {

// A stream heard on a hand-driven clock: the offline render's sound. It reads the stream
// only as far as "now" and keeps only the spectrum's window behind it, so a render holds
// the same few kilobytes of audio for a minute's song and for ten hours.
class OfflineClip : public SoundSource {
public:
    // The stream must outlive the clip and be at its start.
    OfflineClip(SampleStream& stream, std::string title);

    // Moves "now" to frame `sample`, which must not go back; false (with the stream's
    // one-line error) when the stream fails before it.
    bool HearUpTo(int64_t sample, std::string& error);
    int64_t Now() const { return now_; }

    void Spectrum(uint8_t out[kSpectrumBands]) override;
    // The stream has ended and "now" has reached its end.
    bool Finished() override { return ended_ && now_ >= history_.End(); }
    std::string Title() const override { return title_; }
    TransportState Transport() const override;

private:
    SampleStream& stream_;
    std::string title_;
    SampleHistory history_;
    SpectrumAnalyzer analyzer_;
    int64_t now_ = 0;
    bool ended_ = false;
};

}  // namespace lumor
