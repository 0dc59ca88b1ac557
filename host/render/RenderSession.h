// The plug-in started headless in a private copy of its settings, on a hand-driven clock,
// with its frames read back: the steps of a render, shared by `lumor render` and the
// GStreamer element, so a frame is drawn and read the same way by both.
//
// The platforms' switches it turns on (headless, the manual clock, readback) are the
// process's, held for the session's length and then put back as they were, and a process
// hosts one plug-in: one session at a time, on one thread.
#pragma once

#include "host/app/FrameRange.h"
#include "host/app/FrameSize.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

class PluginHost;
class PrivatePlugin;

class RenderSession {
public:
    // Where the clock starts when no seed is given; the colour pattern follows from it.
    static constexpr uint32_t kClockStart = 1000000;

    struct Setup {
        std::string pluginPath;
        // The settings file the private copy starts from; empty: the user's own.
        std::string settingsFrom;
        uint32_t clockStart = kClockStart;
        FrameSize size;  // 0 by 0: the size in the user's settings
        // Further values for the private settings; the user's file is not changed.
        std::vector<std::pair<const char*, int>> settings;
        // Frames being read back while the next ones draw; 1 reads each as it is presented.
        unsigned readbackDepth = 3;
        // Draws over each frame through the overlay hook, with the frame's number given
        // to Draw and the picture's size; none when empty.
        std::function<void(int64_t frame, unsigned width, unsigned height)> overlay;
        // Each frame also shown in the window, as play mode shows it (the benchmark's play
        // rows); offline, nobody sees the window.
        bool presentToWindow = false;
    };

    RenderSession();
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Copies the plug-in with its settings and starts it; false with one line.
    bool Start(Setup setup, std::string& error);
    bool IsRunning() const;

    // Steps the plug-in through one frame at clock value `clockMs` with `spectrum`.
    // Discarded, nothing is drawn or read, but the plug-in's state moves on as if it had
    // been. `frame` only names the frame, in errors and to the overlay.
    bool Draw(int64_t frame, uint32_t clockMs, const uint8_t* spectrum, bool discard,
              std::string& error);

    enum class Taken { kNone, kFrame, kFailed };
    // The oldest drawn frame whose reading has ended: its picture (RGBA, top row first)
    // and the number it was drawn with. kFailed (with `error`) when the plug-in presented
    // no picture for a frame, or the picture changed size.
    Taken Take(std::vector<uint8_t>& rgba, int& width, int& height, int64_t& frame,
               std::string& error);
    // Makes every frame being read due, for Take.
    void Flush();
    // The frame drawn and not yet taken, or -1: after Flush and Take, one the plug-in
    // presented nothing for.
    int64_t Untaken() const { return drawn_.empty() ? -1 : drawn_.front().second; }
    // After Flush and Take: false (with `error`) when a frame was left without a picture.
    bool CheckAllTaken(std::string& error) const;

    // Starts the plug-in again with `values` written into its private settings, the
    // module kept, as play mode starts it anew for a change of shape: what the module
    // keeps across a start (the camera's place) goes on. Take every drawn frame first.
    bool Restart(const std::vector<std::pair<std::string, int>>& values, std::string& error);

    // What the plug-in's settings dialog set in the one play mode shows: Speed and Follow
    // music move the running camera, moved on this plug-in's own dialog as a user would;
    // the rest goes into its private settings for its next start, as the dialog leaves it.
    bool Keep(const std::vector<std::pair<std::string, int>>& values, std::string& error);

    // Ends the plug-in and removes the copy (also done by the destructor).
    void Stop();

    // The text of the last message box the plug-in showed, on one line; empty if none.
    static std::string LastMessageBox();
    // The error of a frame the plug-in presented no picture for, with the message box
    // it showed if any.
    static std::string NoPicture(int64_t frame);

private:
    // Into the private settings, for the plug-in's next start.
    bool WriteValues(const std::vector<std::pair<std::string, int>>& values, std::string& error);

    struct Switches;
    Setup setup_;
    std::unique_ptr<PrivatePlugin> settings_;
    std::unique_ptr<Switches> switches_;
    std::unique_ptr<PluginHost> host_;
    uint64_t presents_ = 0;  // Presents since readback began, discarded ones too
    // Presents that draw, as (present index, frame), in order.
    std::deque<std::pair<uint64_t, int64_t>> drawn_;
    int64_t drawing_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Frames a second, num/den: `lumor render` takes whole numbers, a pipeline any fraction.
struct FrameRate {
    FrameRate(int whole) : num(whole) {}  // NOLINT: a whole rate reads as the number it is
    FrameRate(int numerator, int denominator) : num(numerator), den(denominator) {}
    int num;
    int den = 1;
};
// The clock's value at frame `frame`: exact, so it never drifts.
uint32_t FrameTime(uint32_t clockStart, int64_t frame, FrameRate fps);
// The sample the spectrum of frame `frame` ends at.
int64_t FrameSample(int64_t frame, FrameRate fps, int sampleRate);
// The clock's start for `--seed N`.
uint32_t SeedClockStart(uint32_t seed);
// The size the plug-in renders at when none is asked for: the one in the settings file
// `settings`, bounded as the plug-in bounds it.
FrameSize SettingsSize(const std::string& settings);

}  // namespace lumor
