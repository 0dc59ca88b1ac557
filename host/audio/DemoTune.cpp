#include "host/audio/DemoTune.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5;  // 120 beats a minute
constexpr double kBar = 4 * kBeat;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Am, F, C, G: roots for the bass, triads for the chords.
constexpr int kRoots[4] = {45, 41, 48, 43};
constexpr int kTriads[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

}  // namespace

DemoTune::DemoTune(double seconds, int sampleRate)
    : rate_(sampleRate),
      frames_(std::max<int64_t>(0, static_cast<int64_t>(std::llround(seconds * sampleRate))))
{
    assert(sampleRate > 0);
}

void DemoTune::Next(float& outLeft, float& outRight)
{
    const double dt = 1.0 / rate_;
    const int64_t i = state_.index++;
    const double t = i * dt;
    const int bar = static_cast<int>(t / kBar);
    const int chord = bar % 4;
    const double inBeat = std::fmod(t, kBeat);
    const double inEighth = std::fmod(t, kBeat / 2);
    const double inBar = std::fmod(t, kBar);

    // Kick on every beat: a sine falling from 150 Hz to 45 Hz.
    if (inBeat < dt)
        state_.kickPhase = 0.0;
    const double kickHz = 45.0 + 105.0 * std::exp(-inBeat * 30.0);
    state_.kickPhase += 2 * kPi * kickHz * dt;
    const double kick = 0.7 * std::sin(state_.kickPhase) * std::exp(-inBeat * 9.0);

    // Bass in eighths on the bar's root, an octave up on the off-beats.
    const int eighth = static_cast<int>(inBar / (kBeat / 2));
    const double bassHz = NoteHz(kRoots[chord] + ((eighth % 2) ? 12 : 0));
    double bass = 0.0;
    for (int h = 1; h <= 4; ++h)
        bass += std::sin(2 * kPi * bassHz * h * t) / h;
    bass *= 0.18 * std::exp(-inEighth * 6.0);

    // Chords: soft triads swelling over each bar, spread left to right.
    const double swell = std::min(1.0, inBar / 0.3) * (0.6 + 0.4 * std::cos(2 * kPi * inBar / kBar));
    double left = 0.0;
    double right = 0.0;
    for (int n = 0; n < 3; ++n) {
        const double hz = NoteHz(kTriads[chord][n]);
        const double v = 0.06 * swell * (std::sin(2 * kPi * hz * t) + 0.4 * std::sin(4 * kPi * hz * t));
        left += v * (1.0 - 0.3 * n);
        right += v * (0.4 + 0.3 * n);
    }

    // Hats: bright noise on every eighth, louder and longer on the off-beats, so
    // the upper bands (most of the spectrum) move with the beat too.
    state_.noise = state_.noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(state_.noise >> 8) / double(1 << 24) * 2.0 - 1.0;
    const double bright = white - 0.6 * state_.lastNoise;
    state_.lastNoise = white;
    const double hat = (eighth % 2 ? 0.45 * std::exp(-inEighth * 18.0) : 0.25 * std::exp(-inEighth * 45.0)) * bright;

    // Air: quieter noise swelling over two bars, so the top never lies still.
    const double air = 0.14 * (0.5 - 0.5 * std::cos(2 * kPi * std::fmod(t, 2 * kBar) / (2 * kBar))) * white;

    // A bright arpeggio in sixteenths, an octave above the chord.
    const int sixteenth = static_cast<int>(inBar / (kBeat / 4));
    const double inSixteenth = std::fmod(t, kBeat / 4);
    const double leadHz = NoteHz(kTriads[chord][sixteenth % 3] + 12 + ((sixteenth / 3) % 2) * 12);
    double lead = 0.0;
    for (int h = 1; h <= 15; h += 2)
        lead += std::sin(2 * kPi * leadHz * h * t) / h;
    lead *= 0.07 * std::exp(-inSixteenth * 10.0) * (bar % 8 >= 2 ? 1.0 : 0.0);

    // A sweep from 150 Hz to 15 kHz over every four bars.
    const double sweepT = std::fmod(t, 4 * kBar) / (4 * kBar);
    const double sweepHz = 150.0 * std::pow(100.0, sweepT);
    state_.sweepPhase += 2 * kPi * sweepHz * dt;
    const double sweep = 0.1 * std::sin(state_.sweepPhase) * std::min({1.0, 8.0 * sweepT, 6.0 * (1.0 - sweepT)});

    const double common = kick + bass + sweep + air;
    double l = common + left + hat * 0.8 + lead * 0.7;
    double r = common + right + hat + lead;
    // No clicks at the ends.
    const double edge = std::min({1.0, t / 0.02, (frames_ - i) * dt / 0.05});
    l = std::tanh(l) * edge;
    r = std::tanh(r) * edge;
    outLeft = static_cast<float>(l);
    outRight = static_cast<float>(r);
}

int64_t DemoTune::Read(float* stereo, int64_t frames, std::string& error)
{
    (void)error;
    const int64_t count = std::clamp<int64_t>(frames_ - state_.index, 0, frames);
    for (int64_t n = 0; n < count; ++n) {
        if (state_.index % rate_ == 0 && state_.index / rate_ == static_cast<int64_t>(seconds_.size()))
            seconds_.push_back(state_);
        Next(stereo[2 * n], stereo[2 * n + 1]);
    }
    return count;
}

bool DemoTune::Seek(int64_t frame, std::string& error)
{
    (void)error;
    frame = std::clamp<int64_t>(frame, 0, frames_);
    if (frame < state_.index || frame - state_.index > rate_) {
        const size_t second = static_cast<size_t>(frame / rate_);
        state_ = seconds_.empty() ? State{} : seconds_[std::min(second, seconds_.size() - 1)];
    }
    float scratch[2 * 256];
    while (state_.index < frame)
        Read(scratch, std::min<int64_t>(256, frame - state_.index), error);
    return true;
}

AudioClip SynthesizeDemoTune(double seconds, int sampleRate)
{
    DemoTune tune(seconds, sampleRate);
    std::vector<float> out(static_cast<size_t>(2 * tune.LengthFrames()));
    std::string error;
    tune.Read(out.data(), tune.LengthFrames(), error);
    return AudioClip::FromInterleaved(std::move(out), sampleRate);
}

}  // namespace lumor
