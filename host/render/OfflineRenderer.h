// Runs the plug-in headless on a hand-driven clock, one frame per 1000/fps ms, with each
// frame's spectrum taken at that frame's time, and hands the presented frames on.
// Every frame from 0 is simulated (the field's history and the camera path depend on all
// earlier frames), so a range gives exactly the frames of the whole render; the frames
// before the range are not drawn, which makes a late range cheap.
#pragma once

#include "host/commands/HostOptions.h"
#include "host/render/RenderSession.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

class SampleStream;

class OfflineRenderer {
public:
    static constexpr uint32_t kClockStart = RenderSession::kClockStart;

    struct Job {
        std::string pluginPath;
        // The settings file its private copy starts from; empty: the user's own.
        std::string settingsFrom;
        SampleStream* audio = nullptr;  // at its start; null: the synthetic spectrum
        int fps = 60;
        FrameRange range;  // frames drawn and handed on
        uint32_t clockStart = kClockStart;
        FrameSize size;  // 0 by 0: the size in the user's settings
        // Further settings of this render's private copy of the plug-in (the benchmark's
        // shapes and fields); the user's file is not changed.
        std::vector<std::pair<const char*, int>> settings;
        bool progress = true;
        // 0: the sink runs on the drawing thread. 1: on a thread of its own, frames in
        // order. More: on that many threads, in any order, for sinks that may run at once.
        int sinkThreads = 0;
        // After each frame of the range is drawn, with the count drawn so far.
        std::function<void(int64_t drawn)> drawn;
        // Draws over each frame of the range through the overlay hook, with the frame's
        // number and the picture's size; none when empty.
        std::function<void(int64_t frame, unsigned width, unsigned height)> overlay;
    };
    // Called for each frame of the range; false (with `error`) stops the render.
    using FrameSink = std::function<bool(int64_t frame, const uint8_t* rgba, int width, int height,
                                         std::string& error)>;

    explicit OfflineRenderer(Job job);

    // Every frame must be presented with a picture, whether or not a sink takes it, so a
    // check without a sink fails exactly where a render would.
    bool Run(const FrameSink& sink, std::string& error);

private:
    Job job_;
};

}  // namespace lumor
