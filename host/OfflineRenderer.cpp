#include "host/OfflineRenderer.h"

#include "host/FramePipeline.h"
#include "host/Interruption.h"
#include "host/PluginHost.h"
#include "host/PrivatePlugin.h"
#include "host/SyntheticSpectrum.h"
#include "host/audio/OfflineClip.h"
#include "host/video/ProgressBar.h"

#include <lumor/GfxHooks.h>
#include <lumor/Overlay.h>
#include <lumor/WinHooks.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumor {
namespace {

// Frames being read back while the next ones draw.
constexpr unsigned kReadbackDepth = 3;

// Restores the platforms' global switches whatever way the render ends. Nobody sees the
// window, so Present neither blits nor swaps; frames come from the back buffer.
struct HeadlessScope {
    explicit HeadlessScope(uint32_t clockStart)
    {
        lw::SetHeadless(true);
        lw::UseManualClock(clockStart);
        lg::SetSwapInterval(0);
        lg::SetPresentToWindow(false);
    }
    ~HeadlessScope()
    {
        lg::SetOverlay({});
        lg::SetReadback(0);
        lg::SetDiscard(false);
        lg::SetPresentToWindow(true);
        lw::UseRealClock();
    }
};

std::string LastMessageBox()
{
    std::vector<lw::MessageBoxEntry> log = lw::MessageBoxLog();
    if (log.empty())
        return {};
    std::string text = log.back().text;
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

}  // namespace

uint32_t FrameTime(uint32_t clockStart, int64_t frame, int fps)
{
    return clockStart + static_cast<uint32_t>(frame * 1000 / fps);
}

int64_t FrameSample(int64_t frame, int fps, int sampleRate)
{
    return frame * sampleRate / fps;
}

OfflineRenderer::OfflineRenderer(Job job) : job_(std::move(job)) {}

bool OfflineRenderer::Run(const FrameSink& sink, std::string& error)
{
    const Job& job = job_;
    PrivatePlugin settings;
    if (!settings.Create(job.pluginPath, error, job.settingsFrom))
        return false;
    // Headless means windowed: a full-screen output would take the offscreen display's size.
    if (!settings.Set("FullScreen", 0, error))
        return false;
    if (job.size.width > 0 && (!settings.Set("ScreenX", job.size.width, error) ||
                               !settings.Set("ScreenY", job.size.height, error)))
        return false;
    for (const auto& [key, value] : job.settings) {
        if (!settings.Set(key, value, error))
            return false;
    }

    HeadlessScope scope(job.clockStart);
    lw::ClearMessageBoxLog();
    PluginHost host;
    if (!settings.Load(host, error))
        return false;
    if (!host.Init()) {
        std::string why = LastMessageBox();
        host.Quit();
        error = "the plug-in could not open its window" + (why.empty() ? "" : ": " + why);
        return false;
    }

    std::optional<OfflineClip> clip;
    if (job.audio)
        clip.emplace(*job.audio, std::string());
    std::optional<ProgressBar> progress;
    if (job.progress)
        progress.emplace(job.range.last, job.fps);

    std::optional<FramePipeline> pipeline;
    if (job.sinkThreads > 0 && sink)
        pipeline.emplace(job.sinkThreads, job.sinkThreads + 2, sink);
    std::vector<uint8_t> scratch;  // frames read without a pipeline
    int width = 0;
    int height = 0;
    // Frames are numbered by the Presents since readback began, so a frame that presented
    // nothing shows as a gap in the numbers.
    int64_t expected = job.range.first;
    // Takes the frames whose reading has ended and hands them to the sink.
    auto takeFrames = [&]() {
        for (;;) {
            std::vector<uint8_t>* rgba = &scratch;
            if (pipeline && !(rgba = pipeline->Acquire()))
                return false;  // a sink failed; Finish() below gives its error
            UINT w = 0;
            UINT h = 0;
            uint64_t index = 0;
            if (!lg::TakeReadbackFrame(*rgba, w, h, index)) {
                if (pipeline)
                    pipeline->Release(rgba);
                return true;
            }
            if (static_cast<int64_t>(index) != expected) {
                if (pipeline)
                    pipeline->Release(rgba);
                std::string why = LastMessageBox();
                error = "the plug-in drew no picture at frame " + std::to_string(expected) +
                        (why.empty() ? "" : ": " + why);
                return false;
            }
            if (expected == job.range.first) {
                width = static_cast<int>(w);
                height = static_cast<int>(h);
            } else if (static_cast<int>(w) != width || static_cast<int>(h) != height) {
                if (pipeline)
                    pipeline->Release(rgba);
                error = "the picture changed size during the render";
                return false;
            }
            if (pipeline)
                pipeline->Submit(rgba, expected, width, height);
            else if (sink && !sink(expected, rgba->data(), width, height, error))
                return false;
            ++expected;
        }
    };

    // The frames before the range are stepped through with drawing discarded: the
    // plug-in's state is CPU state, so the frames after are the same as when drawn.
    lg::SetReadback(kReadbackDepth);
    lg::SetDiscard(job.range.first > 0);
    int64_t drawing = 0;
    if (job.overlay)
        lg::SetOverlay([&](UINT w, UINT h) { job.overlay(drawing, w, h); });
    uint8_t spectrum[kSpectrumBands];
    bool ok = true;
    for (int64_t frame = 0; frame < job.range.last && ok; ++frame) {
        drawing = frame;
        if (Interrupted()) {
            error = "interrupted";
            ok = false;
            break;
        }
        if (frame == job.range.first)
            lg::SetDiscard(false);
        lw::SetClock(FrameTime(job.clockStart, frame, job.fps));
        if (clip) {
            if (!clip->HearUpTo(FrameSample(frame, job.fps, job.audio->SampleRate()), error)) {
                ok = false;
                break;
            }
            clip->Spectrum(spectrum);
        } else {
            FillSyntheticSpectrum(frame, job.fps, spectrum);
        }
        host.Render(spectrum);
        if (!host.PumpMessages()) {
            error = "the plug-in ended the visualization at frame " + std::to_string(frame);
            ok = false;
            break;
        }
        if (frame >= job.range.first) {
            ok = takeFrames();
            if (job.drawn)
                job.drawn(frame + 1 - job.range.first);
        }
        if (progress)
            progress->Update(frame + 1);
    }
    if (ok) {
        lg::FlushReadback();
        ok = takeFrames();
        if (ok && expected != job.range.last) {
            std::string why = LastMessageBox();
            error = "the plug-in drew no picture at frame " + std::to_string(expected) +
                    (why.empty() ? "" : ": " + why);
            ok = false;
        }
    }
    if (pipeline) {
        std::string sinkError;
        if (!pipeline->Finish(sinkError) && (ok || error.empty())) {
            error = sinkError;
            ok = false;
        }
    }
    // On a terminal the bar needs its line ended (below it goes any error); elsewhere the
    // last update already printed the final line.
    if (progress && progress->IsTerminal()) {
        if (ok)
            progress->Finish();
        else
            std::fputc('\n', stderr);
    }
    host.Quit();
    return ok;
}

}  // namespace lumor
