// Runs the plug-in headless on a hand-driven clock, one frame per 1000/fps ms, with each
// frame's spectrum taken at that frame's time, and hands the presented frames on.
// Every frame from 0 is simulated (the field's history and the camera path depend on all
// earlier frames), so a range gives exactly the frames of the whole render; the frames
// before the range are not drawn, which makes a late range cheap.
#pragma once

#include "host/app/FrameRange.h"
#include "host/app/FrameSize.h"
#include "host/render/RenderSession.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

class FramePipeline;
class FrameSink;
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
        // After each frame of the range is drawn, with the count drawn so far.
        std::function<void(int64_t drawn)> drawn;
        // Keeps only the picture between the black bands, rows H/4 to 3H/4, for the sinks.
        bool crop = false;
        // Draws over each frame of the range through the overlay hook, with the frame's
        // number and the picture's size; none when empty.
        std::function<void(int64_t frame, unsigned width, unsigned height)> overlay;
        // Each frame also shown in the window, as play mode shows it (the benchmark's).
        bool presentToWindow = false;
    };
    explicit OfflineRenderer(Job job);

    // Hands every frame of the range to each sink, then finishes them; the first that
    // fails stops the render. Every frame must be presented with a picture, whether or not
    // a sink takes it, so a check without sinks fails exactly where a render would.
    bool Draw(const std::vector<FrameSink*>& sinks, std::string& error);
    // With one sink that is a function, taking the frames in order on a thread of its own;
    // none when it is empty.
    using TakeFrame = std::function<bool(int64_t frame, const uint8_t* rgba, int width, int height,
                                         std::string& error)>;
    bool Run(const TakeFrame& take, std::string& error);

private:
    bool DrawFrames(RenderSession& session, FramePipeline* pipeline, std::string& error) const;

    Job job_;
};

}  // namespace lumor
