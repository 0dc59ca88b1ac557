// Which frames a render covers: its frame rate and the options that pick a part of the
// song, read and resolved the same way by every command that counts a render's frames.
#pragma once

#include "host/app/HostOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumor {

struct RenderRange {
    // The demo tune's length when no song is given and the options ask for no more.
    static constexpr double kDemoSeconds = 20.0;
    // The tune is made as it is read, so no length costs memory; a day of it is more than
    // anyone renders, and keeps a mistyped range from running for years.
    static constexpr double kLongestDemoSeconds = 24.0 * 3600.0;

    int fps = 60;
    std::optional<double> start;
    std::optional<double> duration;
    std::optional<FrameRange> frames;

    // Takes --fps, --start, --duration or --frames when `options` is at one; false
    // otherwise, with nothing taken.
    bool Read(HostOptions& options);
    // A combination the options cannot mean, as a usage line; empty when they are fine.
    std::string Check() const;
    // How long the demo tune is for these options: long enough for the range asked for.
    // False with a usage line past kLongestDemoSeconds.
    bool DemoSeconds(double& seconds, std::string& error) const;
    // The demo tune of a render whose frames end at `lastFrame`: the whole tune as a full
    // render plays it, longer only when the frames go on past it, so every part of one
    // render, and the join of them, gets the same tune.
    static double DemoTuneSeconds(int64_t lastFrame, int fps);
    // How many frames a song of `audioFrames` samples at `rate` gives.
    int64_t TotalFrames(int64_t audioFrames, int rate) const;
    // The frames of a song of `audioFrames` samples at `rate`, as the options pick them.
    // False with a usage line when they ask for more than the song has. A --duration that
    // runs past the end is cut there, with a line for `warning`.
    bool Resolve(int64_t audioFrames, int rate, FrameRange& range, std::string& error,
                 std::string* warning = nullptr) const;
};

}  // namespace lumor
