// What the visualization listens to: playback of files, live capture, or a song heard on
// the offline render's clock. Each gives the spectrum of what is heard now.
#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>
#include <string>

namespace lumor {

// The player's state, for what the window shows of it.
struct TransportState {
    bool live = false;           // capture: no position, no length
    double positionSeconds = 0;  // of the current track
    double lengthSeconds = 0;    // 0 when not known
    bool paused = false;
    bool stopped = false;  // paused at the start by the stop key, until played again
    bool waiting = false;  // nothing to play yet: waiting for files to be dropped
    int volumePercent = 100;
    bool muted = false;
    bool shuffle = false;
    bool repeat = false;
    // Bumped at each track change, pause or resume, seek and volume or mute change: the
    // moments the track line is worth showing again.
    uint64_t changes = 0;
};

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // The window is up: what is said of the sound starts now.
    virtual void Begin() {}
    // The spectrum of what is heard now.
    virtual void Spectrum(uint8_t out[kSpectrumBands]) = 0;
    // Called once per frame before Spectrum; true ends the run (the playlist is over).
    virtual bool Finished() = 0;
    // "artist - title", a file name, or the capture device.
    virtual std::string Title() const = 0;
    // What the overlay names: "artist – title", a file name, or the capture device.
    virtual std::string TrackLine() const { return Title(); }
    virtual TransportState Transport() const { return {}; }
    virtual void OnKey(int virtualKey) { (void)virtualKey; }
    virtual void OnDrop(const std::string& path) { (void)path; }
    // Sound this source plays itself is held back by `seconds`, what it tells of it not:
    // for a picture that shows that long after its spectrum is taken. Live sound cannot be.
    virtual void HoldBack(double seconds) { (void)seconds; }
    // How far the sound heard now is held back, as measured where it is played.
    virtual double HeldBackSeconds() const { return 0; }
};

}  // namespace lumor
