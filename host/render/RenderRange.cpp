/*
 * Turns the frame rate and range options into a half-open range of frames. Read fills the fields
 * one option at a time, Check looks at how they combine, and Resolve needs the song's length in
 * samples to settle the range. For the demo tune it goes the other way: DemoSeconds derives the
 * length of the sound from the options.
 */
#include "host/render/RenderRange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumor {

// True means the option was one of these, even if its value was refused; start, duration and
// frames then keep what they had.
bool RenderRange::Read(HostOptions& options)
{
    if (options.Is("--fps")) {
        options.IntValue(1, 240, fps);
    } else if (options.Is("--start")) {
        double value = 0;
        if (options.SecondsValue(value))
            start = value;
    } else if (options.Is("--duration")) {
        double value = 0;
        if (options.SecondsValue(value))
            duration = value;
    } else if (options.Is("--frames")) {
        FrameRange range;
        bool isRange = false;
        if (options.RangeValue(range, isRange))
            frames = range;
    } else {
        return false;
    }
    return true;
}

std::string RenderRange::Check() const
{
    if (frames && (start || duration))
        return "--frames cannot be combined with --start or --duration";
    if (duration && *duration <= 0)
        return "--duration must be more than 0";
    return {};
}

bool RenderRange::DemoSeconds(double& seconds, std::string& error) const
{
    // Never shorter than the whole tune: the spectrum of a range's last frames reaches
    // past them, so a tune cut at the range would draw them unlike the whole render's.
    seconds = kDemoSeconds;
    // --start 30 with --duration 10 needs 40 s, while 5 and 10 need only 15, so the tune stays at
    // kDemoSeconds.
    if (frames)
        seconds = DemoTuneSeconds(frames->last, fps);
    else if (start || duration)
        seconds = std::max(kDemoSeconds, start.value_or(0) + duration.value_or(0));
    if (seconds <= kLongestDemoSeconds)
        return true;
    error = std::string("the demo tune lasts at most 24 hours; ") +
            (frames ? "--frames asks" : "--start and --duration ask") + " for " +
            std::to_string(std::llround(seconds)) + " s";
    return false;
}

double RenderRange::DemoTuneSeconds(int64_t lastFrame, int fps)
{
    return std::max(kDemoSeconds, static_cast<double>(lastFrame) / fps);
}

int64_t RenderRange::TotalFrames(int64_t audioFrames, int rate) const
{
    // A last frame that the samples fill only partly is dropped: 100000 samples at 44100 Hz and 60
    // fps give 136.05, so 136 frames.
    return static_cast<int64_t>(std::floor(static_cast<double>(audioFrames) * fps / rate));
}

bool RenderRange::Resolve(int64_t audioFrames, int rate, FrameRange& range, std::string& error,
                          std::string* warning) const
{
    const int64_t total = TotalFrames(audioFrames, rate);
    range = {0, total};
    if (frames) {
        range = *frames;
        // `last` is exclusive, so it may equal total, and the message names the frame before it.
        if (range.last > total) {
            error = "--frames asks for frame " + std::to_string(range.last - 1) +
                    " but the audio gives " + std::to_string(total) + " frames";
            return false;
        }
    } else if (start || duration) {
        range.first = static_cast<int64_t>(std::llround(start.value_or(0) * fps));
        const double seconds = static_cast<double>(audioFrames) / rate;
        char length[32];
        std::snprintf(length, sizeof length, "%.3f s", seconds);
        if (range.first >= total) {
            error = std::string("--start is past the end of the audio (") + length + ")";
            return false;
        }
        // Without a duration the range keeps its end at total. With --start 1.5 and --duration 2
        // at 60 fps, frames 90 to 210 are asked for; a song of 150 frames cuts that to 90-150 and
        // sets the warning. A duration that rounds to no frames still gets one.
        if (duration) {
            const int64_t asked = range.first + std::max<int64_t>(1, std::llround(*duration * fps));
            range.last = std::min(total, asked);
            if (asked > total && warning)
                *warning = std::string("--duration runs past the end of the audio (") + length +
                           "): rendering to its end";
        }
    }
    return true;
}

}  // namespace lumor
