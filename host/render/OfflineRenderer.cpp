#include "host/render/OfflineRenderer.h"

#include "host/render/FramePipeline.h"
#include "host/app/Interruption.h"
#include "host/audio/SyntheticSpectrum.h"
#include "host/audio/OfflineClip.h"
#include "host/video/ProgressBar.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumor {
namespace {

// Frames being read back while the next ones draw.
constexpr unsigned kReadbackDepth = 3;

}  // namespace

OfflineRenderer::OfflineRenderer(Job job) : job_(std::move(job)) {}

bool OfflineRenderer::Run(const FrameSink& sink, std::string& error)
{
    const Job& job = job_;
    RenderSession::Setup setup;
    setup.pluginPath = job.pluginPath;
    setup.settingsFrom = job.settingsFrom;
    setup.clockStart = job.clockStart;
    setup.size = job.size;
    setup.settings = job.settings;
    setup.readbackDepth = kReadbackDepth;
    setup.overlay = job.overlay;
    RenderSession session;
    if (!session.Start(std::move(setup), error))
        return false;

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
    // Takes the frames whose reading has ended and hands them to the sink.
    auto takeFrames = [&]() {
        for (;;) {
            std::vector<uint8_t>* rgba = &scratch;
            if (pipeline && !(rgba = pipeline->Acquire()))
                return false;  // a sink failed; Finish() below gives its error
            int width = 0;
            int height = 0;
            int64_t frame = 0;
            const RenderSession::Taken taken = session.Take(*rgba, width, height, frame, error);
            if (taken != RenderSession::Taken::kFrame) {
                if (pipeline)
                    pipeline->Release(rgba);
                return taken == RenderSession::Taken::kNone;
            }
            if (pipeline)
                pipeline->Submit(rgba, frame, width, height);
            else if (sink && !sink(frame, rgba->data(), width, height, error))
                return false;
        }
    };

    // The frames before the range are stepped through with drawing discarded: the
    // plug-in's state is CPU state, so the frames after are the same as when drawn.
    uint8_t spectrum[kSpectrumBands];
    bool ok = true;
    for (int64_t frame = 0; frame < job.range.last && ok; ++frame) {
        if (Interrupted()) {
            error = "interrupted";
            ok = false;
            break;
        }
        if (clip) {
            if (!clip->HearUpTo(FrameSample(frame, job.fps, job.audio->SampleRate()), error)) {
                ok = false;
                break;
            }
            clip->Spectrum(spectrum);
        } else {
            FillSyntheticSpectrum(frame, job.fps, spectrum);
        }
        if (!session.Draw(frame, FrameTime(job.clockStart, frame, job.fps), spectrum,
                          frame < job.range.first, error)) {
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
        session.Flush();
        ok = takeFrames();
        if (ok && session.Untaken() >= 0) {
            const std::string why = RenderSession::LastMessageBox();
            error = "the plug-in drew no picture at frame " + std::to_string(session.Untaken()) +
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
    session.Stop();
    return ok;
}

}  // namespace lumor
