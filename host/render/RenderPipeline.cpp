#include "host/render/RenderPipeline.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/app/ShownText.h"
#include "host/media/Ffmpeg.h"
#include "host/playlist/PlaylistFiles.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/render/FrameSink.h"
#include "host/render/OfflineRenderer.h"
#include "host/app/OutputFolder.h"
#include "host/render/ParallelRender.h"
#include "host/render/PartsFolder.h"
#include "host/render/PngFrames.h"
#include "host/render/RenderParts.h"
#include "host/render/RenderWorkers.h"
#include "host/render/VideoSink.h"
#include "host/render/WorkerChannel.h"
#include "host/audio/SampleStream.h"
#include "host/screen/OverlayPanels.h"
#include "host/video/EncodedAudio.h"
#include "host/video/TempFile.h"
#include "host/video/VideoJoiner.h"

#include <lumor/SettingsFile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// What a failed step says: a usage line, or the one line of a failure.
struct Refusal {
    std::string line;
    bool usage = false;
};

// One render as it goes, from the checks to the last frame.
struct Render {
    Render(const RenderRequest& asked, RenderSong sound) : request(asked), song(std::move(sound)) {}

    RenderRequest request;
    RenderSong song;
    std::unique_ptr<WorkerChannel> channel;  // in a worker of a parallel render
    PrivatePlugin snapshot;
    std::string settings;  // the settings file every frame is drawn with
    FrameSize drawnSize;   // what the plug-in is asked to draw at
    fs::path outPath;
    OutputFolder folder;
    FrameRange range;
    int64_t total = 0;  // the whole song's frames
    std::optional<VideoJoiner::Song> songRecord;
    std::unique_ptr<SampleStream> videoAudio;  // the sound the video gets
    EncodedAudio sound;
    Refusal refusal;

    int fps() const { return request.span.fps; }
    bool Refuse(std::string line, bool usage = false)
    {
        refusal = {std::move(line), usage};
        return false;
    }
    bool Fails(bool ok, const std::string& error) { return ok || Refuse(error); }
};

// The input must never be the output, under whatever name: the render would replace
// it. A folder of frames must not hold it either.
bool WritesOverInput(const std::string& audioPath, const std::string& output, bool toVideo,
                     std::string& error)
{
    struct stat input {};
    if (audioPath.empty() || stat(audioPath.c_str(), &input) != 0)
        return false;
    auto same = [&](const fs::path& path) {
        struct stat other {};
        return stat(path.c_str(), &other) == 0 && other.st_dev == input.st_dev &&
               other.st_ino == input.st_ino;
    };
    if (toVideo) {
        if (!same(output))
            return false;
        error = "cannot write " + output + ": it is the input " + audioPath;
        return true;
    }
    struct stat folder {};
    if (stat(output.c_str(), &folder) != 0)
        return false;  // a folder still to be made holds nothing
    std::error_code ec;
    for (fs::path holder : {fs::absolute(audioPath, ec).parent_path(),
                            fs::weakly_canonical(audioPath, ec).parent_path()}) {
        struct stat info {};
        if (stat(holder.c_str(), &info) == 0 && info.st_dev == folder.st_dev &&
            info.st_ino == folder.st_ino) {
            error = "cannot write frames into " + output + ": it holds the input " + audioPath;
            return true;
        }
    }
    return false;
}

// The settings as they are now, for the whole render: a save while it runs must not
// change the frames of the parts drawn after it. A worker reads its parent's copy.
bool TakeSettings(Render& render)
{
    std::string error;
    std::error_code ec;
    if (render.channel) {
        render.settings = render.channel->Role().settings;
        // Only a file is read: a FIFO in its place would never answer. None: the defaults.
        if (fs::exists(render.settings, ec) && !fs::is_regular_file(render.settings, ec))
            return render.Refuse(render.settings + " is not a settings file");
    } else if (!render.snapshot.Create(render.request.pluginPath, error)) {
        return render.Refuse(error);
    } else {
        render.settings = render.snapshot.SettingsPath();
    }
    // The bands are each a quarter of the height: twice the height keeps the size asked for.
    render.drawnSize = render.request.size;
    if (render.request.crop) {
        if (render.drawnSize.width <= 0)
            render.drawnSize = SettingsSize(render.settings);
        if (render.drawnSize.height > kMaxOutputSize / 2)
            return render.Refuse("--crop renders at twice the height, so it takes at most " +
                                     std::to_string(kMaxOutputSize / 2) + " rows, got " +
                                     std::to_string(render.drawnSize.height),
                                 true);
        render.drawnSize.height *= 2;
    }
    return true;
}

// The output, checked before the song is read and a frame drawn.
bool CheckOutput(Render& render)
{
    const RenderRequest& request = render.request;
    std::string error;
    if (WritesOverInput(request.audioPath, request.output, request.toVideo, error))
        return render.Refuse(error);
    // Video and PNG alike are FFmpeg's to encode: without it, fail before the first frame.
    if (!StartFfmpeg(error))
        return render.Refuse(error);
    render.outPath = request.output;
    std::error_code ec;
    if (!request.toVideo)
        return render.Fails(render.folder.Prepare(request.output, error), error);
    if (fs::is_directory(render.outPath, ec))
        return render.Refuse("cannot write " + request.output + ": it is a folder");
    return render.Fails(CheckWritableFolder(render.outPath.parent_path().string(), error) &&
                            CheckReplaceable(request.output, request.noClobber, error),
                        error);
}

// The song, read through once: its exact length sets the frames, and a damaged file fails
// before any frame is drawn. A pipe can be read only once, and the song is read several
// times: it is kept in a hidden file in the output's folder for the length of the render.
bool ReadSong(Render& render)
{
    const RenderRequest& request = render.request;
    RenderSong& song = render.song;
    std::string error;
    std::string warning;
    if (!song.IsTune() && RenderSong::IsPiped(song.Path()) &&
        !song.KeepPiped(request.toVideo ? render.outPath.parent_path() : render.outPath, error))
        return render.Refuse(error);
    if (!song.Measure(error, nullptr, &warning))
        return render.Refuse(error);
    if (!warning.empty())
        Warn(warning);
    // Segments name their song, so that join finds it and knows it unchanged.
    if (request.toVideo && !song.IsTune()) {
        // Built from a value: clang holds a nested struct with member initialisers not
        // default-constructible inside its class.
        render.songRecord.emplace(VideoJoiner::Song{});
        if (!VideoJoiner::IdentifySong(song.Path(), *render.songRecord, error))
            return render.Refuse(error);
    }
    render.total = song.TotalFrames(render.fps());
    if (render.total < 1)
        return render.Refuse(song.Name() + " is too short for one frame");
    if (!request.span.Resolve(song.AudioFrames(), song.Rate(), render.range, error, &warning))
        return render.Refuse(error, true);
    if (!warning.empty())
        Warn(warning);
    if (request.toVideo && !request.segment) {
        if (!(render.videoAudio = song.Open(error)))
            return render.Refuse(error);
        render.request.format.tags = song.Tags();
    }
    return true;
}

// The video gets the audio of the frames it shows, encoded while they are drawn.
bool StartSound(Render& render)
{
    const double firstSecond = static_cast<double>(render.range.first) / render.fps();
    std::string error;
    if (!render.videoAudio->Seek(std::llround(firstSecond * render.song.Rate()), error))
        return render.Refuse(error);
    render.sound.Start(render.videoAudio.get(), render.range.last - render.range.first,
                       render.fps(), render.request.format, render.request.output);
    return true;
}

bool Join(Render& render, const std::vector<std::string>& parts, std::string& error)
{
    VideoJoiner joiner;
    return joiner.Check(parts, render.range, error) && render.sound.Finish(error) &&
           joiner.Write(render.request.output, &render.sound, render.request.format, error);
}

// How many workers fit depends on the size they draw. A worker's start costs about what
// a second of frames does, so each has at least that many: a short render is not spread
// over every core's worth of memory. One part: no workers.
std::vector<FrameRange> DecideParts(const Render& render, size_t extraSinks, int& jobs)
{
    const RenderRequest& request = render.request;
    const FrameRange range = render.range;
    if (request.jobs) {
        jobs = *request.jobs;
    } else {
        const FrameSize drawn =
            render.drawnSize.width > 0 ? render.drawnSize : SettingsSize(render.settings);
        const int fit = DefaultRenderJobs(int64_t{drawn.width} * drawn.height);
        jobs = static_cast<int>(
            std::clamp<int64_t>((range.last - range.first + render.fps() - 1) / render.fps(), 1,
                                fit));
    }
    if (render.channel || request.segment || extraSinks > 0 || jobs <= 1)
        return {range};
    return QueueParts(range, jobs, QueueUnit(range, jobs, render.fps(), request.toVideo));
}

bool RenderInWorkers(Render& render, std::vector<FrameRange> parts, int jobs, int& signal)
{
    ParallelRender parallel;
    parallel.request = render.request;
    parallel.request.audioPath = render.song.Path();  // a piped song's kept copy
    parallel.parts = std::move(parts);
    parallel.jobs = jobs;
    parallel.range = render.range;
    parallel.role.origin = render.range.first;
    parallel.role.settings = render.settings;
    parallel.role.song = render.song.Name();
    if (render.song.IsTune())
        parallel.role.tuneSeconds = render.song.TuneSeconds();
    parallel.join = [&](const std::vector<std::string>& files, std::string& error) {
        return Join(render, files, error);
    };
    if (render.request.toVideo && !StartSound(render))
        return false;
    std::string error;
    return render.Fails(RunParallelRender(parallel, error, signal), error);
}

// The frames drawn here, into the output's sink and any others.
bool RenderHere(Render& render, const std::vector<FrameSink*>& extra)
{
    const RenderRequest& request = render.request;
    std::string error;
    // A video that is not itself a segment is encoded as one beside it, then joined.
    std::optional<PartsFolder> partsFolder;
    std::string videoPath = request.output;
    if (request.toVideo && !request.segment) {
        partsFolder.emplace();
        if (!partsFolder->Create(render.outPath.parent_path(), error))
            return render.Refuse(error);
        videoPath = (partsFolder->Path() / "part-0.mkv").string();
    }
    std::unique_ptr<FrameSink> output;
    if (request.toVideo) {
        SegmentEncoder::Segment segment;
        segment.path = videoPath;
        segment.frames = render.range;
        // Runs are counted from the first frame of the whole render; a segment of a farm's
        // plan is a part of the whole song.
        segment.origin = render.channel    ? render.channel->Role().origin
                         : request.segment ? 0
                                           : render.range.first;
        segment.fps = render.fps();
        segment.songFrames = render.total;
        segment.song = render.songRecord;
        segment.format = request.format;
        output = std::make_unique<VideoSink>(std::move(segment));
    } else {
        output = std::make_unique<PngFrames>(render.outPath, render.range);
    }
    std::vector<FrameSink*> sinks = {output.get()};
    sinks.insert(sinks.end(), extra.begin(), extra.end());

    std::unique_ptr<SampleStream> audio = render.song.Open(error);
    if (!audio)
        return render.Refuse(error);
    OfflineRenderer::Job job;
    job.pluginPath = request.pluginPath;
    job.settingsFrom = render.settings;
    job.audio = audio.get();
    job.fps = render.fps();
    job.range = render.range;
    job.size = render.drawnSize;
    job.crop = request.crop;
    job.progress = !request.quiet && !render.channel;
    if (WorkerChannel* channel = render.channel.get()) {
        // The parent shows the progress of all its workers.
        job.drawn = [channel](int64_t drawn) {
            channel->Send({WorkerReport::Kind::kDrawn, drawn, {}});
        };
    }
    if (request.seed >= 0)
        job.clockStart = SeedClockStart(static_cast<uint32_t>(request.seed));
    if (request.overlay) {
        job.overlay = [line = render.song.TrackLine(), fps = render.fps(),
                       crop = request.crop](int64_t frame, unsigned width, unsigned height) {
            DrawRenderTitleCard(frame, fps, width, height, crop, line);
        };
    }
    if (partsFolder && !StartSound(render))
        return false;
    const bool ok = OfflineRenderer(job).Draw(sinks, error) &&
                    (!partsFolder || Join(render, {videoPath}, error));
    if (!ok) {
        for (FrameSink* sink : sinks)
            sink->Abandon();
    }
    return render.Fails(ok, error);
}

bool Prepare(Render& render)
{
    std::string error;
    if (!WorkerChannel::Open(render.channel, error))
        return render.Refuse(error);
    if (WorkerChannel* channel = render.channel.get()) {
        const WorkerRole& role = channel->Role();
        channel->ShowAs(render.request.output, role.output);
        channel->ShowAs(render.song.Path(), role.song);
        if (role.tuneSeconds)
            render.song = RenderSong::Tune(*role.tuneSeconds);
    }
    if (!TakeSettings(render) || !CheckOutput(render) || !ReadSong(render))
        return false;
    // Frames already in the folder are replaced only as a video would be.
    if (!render.request.toVideo && !render.channel &&
        !CheckReplaceableFrames(render.outPath, render.range, render.request.noClobber, error))
        return render.Refuse(error);
    RemoveAbandonedTemporaries(render.request.toVideo ? render.outPath.parent_path().string()
                                                      : render.request.output);
    return true;
}

}  // namespace

int RunRender(const RenderRequest& request, RenderSong song, const std::vector<FrameSink*>& extra)
{
    Render render(request, std::move(song));
    bool ok = Prepare(render);
    int signal = 0;
    if (ok) {
        int jobs = 1;
        std::vector<FrameRange> parts = DecideParts(render, extra.size(), jobs);
        ok = parts.size() > 1 ? RenderInWorkers(render, std::move(parts), jobs, signal)
                              : RenderHere(render, extra);
    }
    if (signal != 0)
        return ReportInterrupt();
    if (!ok)
        return render.refusal.usage ? Usage("render", render.refusal.line)
                                    : Fail(render.refusal.line);
    if (render.channel)
        render.channel->Send({WorkerReport::Kind::kDone, 0, {}});
    return kExitOk;
}

namespace {

// Where each song of a folder or a list goes: OUTDIR/NAME.EXT, one file a song.
bool SongOutputs(const RenderRequest& request, const std::vector<std::string>& songs,
                 std::vector<std::string>& outputs, std::string& error)
{
    const std::string extension = request.formatName.empty() ? "mp4" : request.formatName;
    std::map<std::string, std::string> writers;
    for (const std::string& song : songs) {
        const std::string out =
            (fs::path(request.output) / (fs::path(song).stem().string() + "." + extension))
                .string();
        const auto [at, fresh] = writers.emplace(out, song);
        if (!fresh) {
            error = "two songs would write " + Shown(out) + ": " + Shown(at->second) + " and " +
                    Shown(song);
            return false;
        }
        outputs.push_back(out);
    }
    return true;
}

// One song of a folder or a list, with the others' options.
int RenderOneSong(const RenderRequest& request, const std::string& song, const std::string& out)
{
    RenderRequest one = request;
    one.audioPath = song;
    one.output = out;
    one.formatName.clear();
    std::string line = one.Check();
    if (!line.empty())
        return Usage("render", line);
    return RunRender(one, RenderSong::File(song));
}

}  // namespace

int RenderSongs(const RenderRequest& request)
{
    const std::string& outDir = request.output;
    const std::string& source = request.audioPath;
    std::error_code ec;
    if (outDir.back() != '/' && !fs::is_directory(outDir, ec))
        return Usage("render",
                     "the songs of " + source + " are rendered into a folder: -o " + outDir + "/");
    const PlaylistEntries entries = ExpandPlayArgument(source);
    if (Interrupted())
        return ReportInterrupt();
    for (const std::string& problem : entries.problems)
        Warn(problem);
    if (entries.files.empty())
        return Fail("no songs in " + source);
    std::vector<std::string> outputs;
    std::string error;
    if (!SongOutputs(request, entries.files, outputs, error))
        return Usage("render", error);
    OutputFolder folder;
    if (!folder.Prepare(outDir, error))
        return Fail(error);

    std::vector<std::string> failed;
    const size_t count = entries.files.size();
    for (size_t i = 0; i < count && !Interrupted(); ++i) {
        if (!request.quiet)
            std::fprintf(stderr, "lumor: %s (%zu of %zu) to %s\n", Shown(entries.files[i]).c_str(),
                         i + 1, count, Shown(outputs[i]).c_str());
        if (RenderOneSong(request, entries.files[i], outputs[i]) != kExitOk)
            failed.push_back(Shown(fs::path(entries.files[i]).filename().string()));
    }
    if (Interrupted())
        return ReportInterrupt();
    std::string summary = "rendered " + std::to_string(count - failed.size()) + " of " +
                          std::to_string(count) + " songs into " + outDir;
    if (!failed.empty()) {
        summary += "; failed:";
        for (const std::string& name : failed)
            summary += " " + name;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "lumor: %s\n", Escaped(summary).c_str());
    return failed.empty() && entries.problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace lumor
