#include "host/render/OfflineRenderer.h"

#include "host/render/FramePipeline.h"
#include "host/render/FrameSink.h"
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

namespace {

class FunctionSink : public FrameSink {
public:
    explicit FunctionSink(const OfflineRenderer::TakeFrame& take) : take_(take) {}
    bool Take(int64_t frame, const uint8_t* rgba, int width, int height,
              std::string& error) override
    {
        return take_(frame, rgba, width, height, error);
    }
    bool Finish(std::string&) override { return true; }

private:
    const OfflineRenderer::TakeFrame& take_;
};

}  // namespace

bool OfflineRenderer::Run(const TakeFrame& take, std::string& error)
{
    FunctionSink sink(take);
    return Draw(take ? std::vector<FrameSink*>{&sink} : std::vector<FrameSink*>{}, error);
}

namespace {

// The sinks as one, each taking the frame in turn, the picture between the bands alone
// when cropped.
FramePipeline::Sink SinksInOne(const std::vector<FrameSink*>& sinks, bool crop)
{
    return [&sinks, crop](int64_t frame, const uint8_t* rgba, int width, int height,
                          std::string& error) {
        if (crop) {
            // Rows H/2 to 3H/2 of the W x 2H picture.
            const int kept = height / 2;
            rgba += static_cast<size_t>((height - kept) / 2) * static_cast<size_t>(width) * 4;
            height = kept;
        }
        for (FrameSink* each : sinks) {
            if (!each->Take(frame, rgba, width, height, error))
                return false;
        }
        return true;
    };
}

// Takes the frames whose reading has ended: into the pipeline, or dropped without one.
bool TakeFrames(RenderSession& session, FramePipeline* pipeline, std::string& error)
{
    std::vector<uint8_t> scratch;
    for (;;) {
        std::vector<uint8_t>* rgba = &scratch;
        if (pipeline && !(rgba = pipeline->Acquire()))
            return false;  // a sink failed; the pipeline's Finish gives its error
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
    }
}

}  // namespace

bool OfflineRenderer::DrawFrames(RenderSession& session, FramePipeline* pipeline,
                                 std::string& error) const
{
    const Job& job = job_;
    std::optional<OfflineClip> clip;
    if (job.audio)
        clip.emplace(*job.audio, std::string());
    std::optional<ProgressBar> progress;
    if (job.progress)
        progress.emplace(job.range.last, job.fps);
    // The frames before the range are stepped through with drawing discarded: the
    // plug-in's state is CPU state, so the frames after are the same as when drawn.
    uint8_t spectrum[kSpectrumBands];
    bool ok = true;
    for (int64_t frame = 0; frame < job.range.last && ok; ++frame) {
        if (Interrupted()) {
            error = "interrupted";
            ok = false;
        } else if (clip) {
            ok = clip->HearUpTo(FrameSample(frame, job.fps, job.audio->SampleRate()), error);
            if (ok)
                clip->Spectrum(spectrum);
        } else {
            FillSyntheticSpectrum(frame, job.fps, spectrum);
        }
        ok = ok && session.Draw(frame, FrameTime(job.clockStart, frame, job.fps), spectrum,
                                frame < job.range.first, error);
        if (ok && frame >= job.range.first) {
            ok = TakeFrames(session, pipeline, error);
            if (job.drawn)
                job.drawn(frame + 1 - job.range.first);
        }
        if (ok && progress)
            progress->Update(frame + 1);
    }
    if (ok) {
        session.Flush();
        ok = TakeFrames(session, pipeline, error) && session.CheckAllTaken(error);
    }
    if (pipeline) {
        std::string sinkError;
        if (!pipeline->Finish(sinkError) && (ok || error.empty())) {
            error = sinkError;
            ok = false;
        }
    }
    if (progress)
        progress->End(ok);
    return ok;
}

bool OfflineRenderer::Draw(const std::vector<FrameSink*>& sinks, std::string& error)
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
    setup.presentToWindow = job.presentToWindow;
    RenderSession session;
    if (!session.Start(std::move(setup), error))
        return false;
    // PNG files may be written by several threads at once; anything more takes them in order.
    std::optional<FramePipeline> pipeline;
    if (!sinks.empty()) {
        const int threads = sinks.size() == 1 ? sinks[0]->Threads() : 1;
        pipeline.emplace(threads, threads + 2, SinksInOne(sinks, job.crop));
    }
    bool ok = DrawFrames(session, pipeline ? &*pipeline : nullptr, error);
    session.Stop();
    for (FrameSink* each : sinks) {
        if (ok)
            ok = each->Finish(error);
    }
    return ok;
}

}  // namespace lumor
