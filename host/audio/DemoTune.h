#pragma once

#include "host/audio/AudioClip.h"

// A built-in tune (kick, bass, chords, arpeggio, hats, noise and a rising sweep) that moves low,
// mid and high bands alike. Deterministic: the same arguments give the same samples.
class DemoTune {
public:
    static AudioClip Synthesize(double seconds = 20.0, int sampleRate = 48000);
};
