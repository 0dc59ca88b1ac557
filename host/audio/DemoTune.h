#pragma once

#include "host/audio/AudioClip.h"

namespace lumor {

// A built-in tune (kick, bass, chords, arpeggio, hats, noise and a rising sweep) that moves low,
// mid and high bands alike. Deterministic: the same arguments give the same samples.
AudioClip SynthesizeDemoTune(double seconds = 20.0, int sampleRate = 48000);

}  // namespace lumor
