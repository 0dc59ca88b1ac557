#include "host/audio/DemoTune.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace lumor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5;  // 120 beats a minute
constexpr double kBar = 4 * kBeat;

double NoteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Am, F, C, G: roots for the bass, triads for the chords.
constexpr int kRoots[4] = {45, 41, 48, 43};
constexpr int kTriads[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

// A part for every 1024 samples; the threads take at most one each.
int Parts(int64_t count)
{
    return static_cast<int>(std::clamp<int64_t>(count / 1024, 1, 1 << 20));
}

}  // namespace

DemoTune::DemoTune(double seconds, int sampleRate)
    // A thread a core, up to sixteen.
    : threads_(static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16))),
      rate_(sampleRate),
      frames_(std::max<int64_t>(0, static_cast<int64_t>(std::llround(seconds * sampleRate))))
{
    assert(sampleRate > 0);
    for (int midi = 0; midi < 128; ++midi)
        noteHz_[midi] = NoteHz(midi);
}

DemoTune::~DemoTune()
{
    WaitAhead();
}

// The kick's and the sweep's phases add up every sample before, so they are summed in
// order; their steps, and everything else of a sample, depend on its index alone.
void DemoTune::Carry(Carried& carried, State& state, int64_t count)
{
    const double dt = 1.0 / rate_;
    const int64_t first = state.index;
    const size_t size = static_cast<size_t>(count);
    if (carried.kickPhase.size() < size) {
        carried.kickPhase.resize(size);
        carried.sweepPhase.resize(size);
        carried.white.resize(size);
        carried.lastNoise.resize(size);
        carried.kickStarts.resize(size);
    }
    threads_.Run(count, Parts(count), [&](int64_t begin, int64_t end) {
        for (int64_t at = begin; at < end; ++at) {
            const double t = (first + at) * dt;
            const double inBeat = std::fmod(t, kBeat);
            carried.kickStarts[at] = inBeat < dt;
            const double kickHz = 45.0 + 105.0 * std::exp(-inBeat * 30.0);
            carried.kickPhase[at] = 2 * kPi * kickHz * dt;
            const double sweepT = std::fmod(t, 4 * kBar) / (4 * kBar);
            const double sweepHz = 150.0 * std::pow(100.0, sweepT);
            carried.sweepPhase[at] = 2 * kPi * sweepHz * dt;
        }
    });
    for (size_t at = 0; at < size; ++at) {
        if (state.index % rate_ == 0 &&
            state.index / rate_ == static_cast<int64_t>(seconds_.size()))
            seconds_.push_back(state);
        if (carried.kickStarts[at])
            state.kickPhase = 0.0;
        state.kickPhase += carried.kickPhase[at];
        carried.kickPhase[at] = state.kickPhase;
        state.sweepPhase += carried.sweepPhase[at];
        carried.sweepPhase[at] = state.sweepPhase;
        state.noise = state.noise * 1664525u + 1013904223u;
        carried.lastNoise[at] = state.lastNoise;
        state.lastNoise = static_cast<double>(state.noise >> 8) / double(1 << 24) * 2.0 - 1.0;
        carried.white[at] = state.lastNoise;
        ++state.index;
    }
}

void DemoTune::Sample(const Carried& carried, int64_t i, size_t at, float& outLeft,
                      float& outRight) const
{
    const double dt = 1.0 / rate_;
    const double t = i * dt;
    const int bar = static_cast<int>(t / kBar);
    const int chord = bar % 4;
    const double inBeat = std::fmod(t, kBeat);
    const double inEighth = std::fmod(t, kBeat / 2);
    const double inBar = std::fmod(t, kBar);

    // Kick on every beat: a sine falling from 150 Hz to 45 Hz.
    const double kick = 0.7 * std::sin(carried.kickPhase[at]) * std::exp(-inBeat * 9.0);

    // Bass in eighths on the bar's root, an octave up on the off-beats.
    const int eighth = static_cast<int>(inBar / (kBeat / 2));
    const double bassHz = noteHz_[kRoots[chord] + ((eighth % 2) ? 12 : 0)];
    double bass = 0.0;
    for (int h = 1; h <= 4; ++h)
        bass += std::sin(2 * kPi * bassHz * h * t) / h;
    bass *= 0.18 * std::exp(-inEighth * 6.0);

    // Chords: soft triads swelling over each bar, spread left to right.
    const double swell =
        std::min(1.0, inBar / 0.3) * (0.6 + 0.4 * std::cos(2 * kPi * inBar / kBar));
    double left = 0.0;
    double right = 0.0;
    for (int n = 0; n < 3; ++n) {
        const double hz = noteHz_[kTriads[chord][n]];
        const double v =
            0.06 * swell * (std::sin(2 * kPi * hz * t) + 0.4 * std::sin(4 * kPi * hz * t));
        left += v * (1.0 - 0.3 * n);
        right += v * (0.4 + 0.3 * n);
    }

    // Hats: bright noise on every eighth, louder and longer on the off-beats, so
    // the upper bands (most of the spectrum) move with the beat too.
    const double white = carried.white[at];
    const double bright = white - 0.6 * carried.lastNoise[at];
    const double hat =
        (eighth % 2 ? 0.45 * std::exp(-inEighth * 18.0) : 0.25 * std::exp(-inEighth * 45.0)) *
        bright;

    // Air: quieter noise swelling over two bars, so the top never lies still.
    const double air =
        0.14 * (0.5 - 0.5 * std::cos(2 * kPi * std::fmod(t, 2 * kBar) / (2 * kBar))) * white;

    // A bright arpeggio in sixteenths, an octave above the chord.
    const int sixteenth = static_cast<int>(inBar / (kBeat / 4));
    const double inSixteenth = std::fmod(t, kBeat / 4);
    const double leadHz = noteHz_[kTriads[chord][sixteenth % 3] + 12 + ((sixteenth / 3) % 2) * 12];
    double lead = 0.0;
    for (int h = 1; h <= 15; h += 2)
        lead += std::sin(2 * kPi * leadHz * h * t) / h;
    lead *= 0.07 * std::exp(-inSixteenth * 10.0) * (bar % 8 >= 2 ? 1.0 : 0.0);

    // A sweep from 150 Hz to 15 kHz over every four bars.
    const double sweepT = std::fmod(t, 4 * kBar) / (4 * kBar);
    const double sweep = 0.1 * std::sin(carried.sweepPhase[at]) *
                         std::min({1.0, 8.0 * sweepT, 6.0 * (1.0 - sweepT)});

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

void DemoTune::Make(Block& block)
{
    const int64_t count = std::min(BlockFrames(), frames_ - next_.index);
    block.start = next_.index;
    Carry(block.carried, next_, count);
    block.stereo.resize(static_cast<size_t>(2 * BlockFrames()));
    threads_.Run(count, Parts(count), [&](int64_t begin, int64_t end) {
        for (int64_t at = begin; at < end; ++at)
            Sample(block.carried, block.start + at, static_cast<size_t>(at), block.stereo[2 * at],
                   block.stereo[2 * at + 1]);
    });
    block.end = block.start + count;
}

void DemoTune::WaitAhead()
{
    if (maker_.joinable()) {
        maker_.join();
        aheadReady_ = true;
    }
}

void DemoTune::NextBlock()
{
    assert(position_ == current_.end);
    WaitAhead();
    if (aheadReady_) {
        std::swap(current_, ahead_);
        aheadReady_ = false;
    } else {
        Make(current_);
    }
    // The next block is made while this one is read.
    if (next_.index < frames_)
        maker_ = std::thread([this] { Make(ahead_); });
}

int64_t DemoTune::Read(float* stereo, int64_t frames, std::string& error)
{
    (void)error;
    const int64_t count = std::clamp<int64_t>(frames_ - position_, 0, frames);
    for (int64_t done = 0; done < count;) {
        if (position_ == current_.end)
            NextBlock();
        const int64_t take = std::min(count - done, current_.end - position_);
        std::copy_n(current_.stereo.begin() + 2 * (position_ - current_.start), 2 * take,
                    stereo + 2 * done);
        position_ += take;
        done += take;
    }
    return count;
}

bool DemoTune::Seek(int64_t frame, std::string& error)
{
    (void)error;
    frame = std::clamp<int64_t>(frame, 0, frames_);
    WaitAhead();
    if (frame >= current_.start && frame <= current_.end) {
        position_ = frame;
        return true;
    }
    if (aheadReady_ && frame >= ahead_.start && frame <= ahead_.end) {
        std::swap(current_, ahead_);
        aheadReady_ = false;
        position_ = frame;
        return true;
    }
    State state = next_;
    if (frame < next_.index) {
        const size_t second = static_cast<size_t>(frame / rate_);
        state = seconds_.empty() ? State{} : seconds_[std::min(second, seconds_.size() - 1)];
    }
    // Only what carries over is worked out on the way, in long strides; no sample is made.
    while (state.index < frame)
        Carry(ahead_.carried, state, std::min(kSeekBlocks * BlockFrames(), frame - state.index));
    next_ = state;
    aheadReady_ = false;
    current_.start = current_.end = position_ = frame;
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
