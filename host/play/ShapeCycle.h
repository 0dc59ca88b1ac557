// --cycle: a new shape every so many seconds, on the beat where the music gives one. Once
// the time has passed, the change waits for the next loud onset, and for at most
// kOnsetWaitSeconds, so quiet or even music still changes.
#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>
#include <random>

namespace lumor {

// A loud onset: the spectrum's level jumping well above its recent average. Fed one
// spectrum per frame.
class OnsetDetector {
public:
    // True when this frame's spectrum starts a loud onset.
    bool Feed(const uint8_t spectrum[kSpectrumBands], double now);

private:
    double average_ = -1;  // of the recent level; negative before the first frame
    double lastFrame_ = 0;
    double lastOnset_ = -1e9;
};

class ShapeCycle {
public:
    static constexpr double kOnsetWaitSeconds = 5.0;

    // `seconds` > 0 between changes; `seed` picks the shapes.
    ShapeCycle(double seconds, uint32_t seed);

    // A shape was chosen at `now`, by the cycle or by a key: the next change counts
    // from here.
    void Restart(double now);
    // Once per frame; true when the shape is to change now.
    bool Due(double now, bool onset) const;
    // A shape other than `current`, each of the others as likely.
    int Next(int current);

private:
    double seconds_;
    double since_ = 0;
    std::mt19937 random_;
};

}  // namespace lumor
