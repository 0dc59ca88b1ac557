#include "host/app/Console.h"
#include "host/commands/HostOptions.h"
#include "host/render/OfflineRenderer.h"
#include "host/app/Interruption.h"
#include "host/render/OutputFolder.h"
#include "host/render/ParallelRender.h"
#include "host/render/PartsFolder.h"
#include "host/playlist/PlaylistFiles.h"
#include "host/app/ShownText.h"
#include "host/plugin/PluginHost.h"
#include "host/render/RenderRange.h"
#include "host/render/RenderWorkers.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/playlist/StandardInputSong.h"
#include "host/media/TrackInfo.h"
#include "host/audio/AudioDecoder.h"
#include "host/audio/DemoTune.h"
#include "host/video/EncodedAudio.h"
#include "host/video/PngWriter.h"
#include "host/video/TempFile.h"
#include "host/video/VideoEncoder.h"
#include "host/video/VideoFormat.h"
#include "host/video/VideoJoiner.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"
#include "host/media/Ffmpeg.h"
#include "host/screen/OverlayPanels.h"

#include <lumor/Win.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

constexpr int kPngThreads = 3;

// A video by its extension; PNG frames only where the path says "folder", so a typo
// in an extension never turns into a folder of frames.
bool ChooseOutput(const std::string& output, bool& toVideo, VideoContainer& container,
                  std::string& error)
{
    toVideo = false;
    if (output.back() == '/')
        return true;
    if (VideoFormat::ContainerOf(output, container)) {
        toVideo = true;
        return true;
    }
    std::error_code ec;
    if (fs::is_directory(output, ec))
        return true;
    error = "cannot tell what to write to " + output +
            ": a video ends in .mp4, .mkv, .webm or .mov, and a folder of PNG frames in /";
    return false;
}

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

// Standard input, or a FIFO: a song that can be read only once.
bool IsPiped(const std::string& path)
{
    struct stat info {};
    return StandardInputSong::Names(path) ||
           (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// Reads the song on standard input or in the FIFO `path` once, into `kept` in `folder`.
// The FIFO is opened without waiting for a writer, and the wait for its data wakes for
// Ctrl-C.
bool KeepPipedSong(const std::string& path, const std::string& name, const fs::path& folder,
                   TempFile& kept, std::string& error)
{
    const bool standardInput = StandardInputSong::Names(path);
    if (standardInput && isatty(STDIN_FILENO)) {
        error = "standard input is a terminal, not a song";
        return false;
    }
    const int in =
        standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read " + name + ": " + ErrorText(errno);
        return false;
    }
    if (!kept.CreateBeside((folder / "song").string(), error)) {
        if (!standardInput)
            close(in);
        return false;
    }
    const int out = open(kept.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = out >= 0 && StandardInputSong::Copy(in, out, name, error);
    if (out < 0)
        error = "cannot keep " + name + " in a temporary file: " + ErrorText(errno);
    if (out >= 0 && close(out) != 0 && ok) {
        error = "cannot keep " + name + " in a temporary file: " + ErrorText(errno);
        ok = false;
    }
    if (!standardInput)
        close(in);
    if (!ok)
        kept.Remove();
    return ok;
}

std::string FrameFileName(int64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame + 1));
    return name;
}

// A folder or a list of songs, each rendered to OUTDIR/NAME.EXT by a render of its own
// with the other options as given (`skip`: the arguments that named the songs, the
// output and the format). One song's failure stops none of the others.
int RenderSongs(const Invocation& call, const std::string& source, const std::string& outDir,
                const std::string& extension, const std::vector<std::pair<size_t, size_t>>& skip,
                bool quiet)
{
    std::error_code ec;
    if (outDir.back() != '/' && !fs::is_directory(outDir, ec))
        return call.Usage("the songs of " + source + " are rendered into a folder: -o " + outDir +
                          "/");
    const PlaylistEntries entries = ExpandPlayArgument(source);
    if (Interrupted())
        return ReportInterrupt();
    for (const std::string& problem : entries.problems)
        Warn(problem);
    if (entries.files.empty())
        return Fail("no songs in " + source);
    std::vector<std::string> outputs;
    std::map<std::string, std::string> writers;
    for (const std::string& song : entries.files) {
        const std::string out =
            (fs::path(outDir) / (fs::path(song).stem().string() + "." + extension)).string();
        const auto [at, fresh] = writers.emplace(out, song);
        if (!fresh)
            return call.Usage("two songs would write " + Shown(out) + ": " + Shown(at->second) +
                              " and " + Shown(song));
        outputs.push_back(out);
    }
    OutputFolder folder;
    std::string error;
    if (!folder.Prepare(outDir, error))
        return Fail(error);

    std::vector<std::string> common;
    const std::vector<std::string>& args = call.Args();
    for (size_t i = 0; i < args.size(); ++i) {
        const bool skipped = std::any_of(skip.begin(), skip.end(), [&](const auto& range) {
            return i >= range.first && i < range.second;
        });
        if (!skipped)
            common.push_back(args[i]);
    }
    std::vector<std::string> failed;
    const size_t count = entries.files.size();
    for (size_t i = 0; i < count && !Interrupted(); ++i) {
        if (!quiet)
            std::fprintf(stderr, "lumor: %s (%zu of %zu) to %s\n", Shown(entries.files[i]).c_str(),
                         i + 1, count, Shown(outputs[i]).c_str());
        std::vector<std::string> one = {entries.files[i]};
        one.insert(one.end(), common.begin(), common.end());
        one.insert(one.end(), {"-o", outputs[i]});
        Invocation song("render", kRenderHelp, true, std::move(one));
        if (Render(song) != kExitOk)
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

}  // namespace

const char* const kRenderHelp =
    "usage: lumor render [AUDIO] -o OUT [options]\n"
    "       lumor render FOLDER|LIST -o OUTDIR/ [--format EXT] [options]\n"
    "\n"
    "Renders the visualization of AUDIO (without it, the demo tune) offline. AUDIO\n"
    "'-' or /dev/stdin, or a FIFO, is read once into a hidden file in OUT's folder,\n"
    "removed afterwards.\n"
    "OUT ending in .mp4, .mkv, .webm or .mov is a video with the audio (AAC; Opus in\n"
    "WebM) and the song's title, artist and album. OUT ending in / or naming a folder\n"
    "receives OUT/frame-000001.png and onward. The same options give the same frames\n"
    "on every run.\n"
    "\n"
    "The songs of a FOLDER (and its subfolders) or of an M3U or PLS LIST are\n"
    "rendered one after another, each with every worker, to OUTDIR/NAME.mp4 (or\n"
    ".EXT); one that fails stops none of the others, the exit status is 1 if any\n"
    "failed, and a last line counts them.\n"
    "\n"
    "  -o, --output OUT       the video file or the folder of frames\n"
    "  --format EXT           the container of a folder's or a list's videos: mp4\n"
    "                         (default), mkv, webm or mov\n"
    "  --fps N                frames per second (default 60)\n"
    "  --size WxH             picture size (default: the size in your settings; your\n"
    "                         settings file is not changed)\n"
    "  --start S              where to start: seconds, m:ss or h:mm:ss; past the\n"
    "                         end of the audio, a usage error\n"
    "  --duration D           how long to render from --start, in the same forms;\n"
    "                         past the end, the render stops there with a warning\n"
    "  --frames N | A:B       the first N frames, or frames A to B-1 (0-based); a part\n"
    "                         gives exactly the frames of the whole render\n"
    "  --seed N               another start of the clock, for another colour pattern\n"
    "  --jobs N               worker processes drawing parts of the render at once\n"
    "                         (default: one a core, as many as the memory holds,\n"
    "                         and one a second of frames at most);\n"
    "                         the frames, and a video's packets, are the same\n"
    "                         whatever N is\n"
    "  --segment              a part of a video for 'lumor join': an .mkv of the video\n"
    "                         alone, of --frames A:B; parts that begin on a multiple\n"
    "                         of 4 seconds join into the video of one render\n"
    "  --crop                 only the picture between the black bands: renders at\n"
    "                         W x 2H and keeps the middle W x H\n"
    "  --codec NAME           h264 (default; vp9 in .webm), hevc, vp9 or av1, where\n"
    "                         this FFmpeg has them; .webm takes vp9 and av1, .mov\n"
    "                         h264 and hevc\n"
    "  --crf N                quality, lower is better (default: h264 20, hevc 24,\n"
    "                         vp9 31, av1 30)\n"
    "  --preset NAME          h264 and hevc speed, ultrafast to placebo (default\n"
    "                         veryfast)\n"
    "  --audio-bitrate RATE   audio bit rate in kbit/s, like 192k (default 192k)\n"
    "  --overlay              a title card: the track line in the top band for the\n"
    "                         first 4 seconds\n"
    "  -n, --no-clobber       refuse to write over an output that exists\n"
    "  --plugin PATH          the plug-in (default: Lumor.so beside lumor)\n"
    "  --quiet                no progress bar\n";

int Render(Invocation& call)
{
    std::string audioPath;
    std::string output;
    RenderRange span;
    FrameSize size;
    int64_t seed = -1;
    bool quiet = false;
    std::optional<int> jobsGiven;
    // Set in the worker processes of a parallel render: the first frame of the whole
    // render, which the video's runs are counted from.
    std::optional<int64_t> worker;
    // Also for workers: the demo tune's length in the parent, since its last moments fade.
    std::optional<double> demoSeconds;
    // Also for workers: the parent's snapshot of the settings, which every part reads.
    std::string settingsFrom;
    bool crop = false;
    bool overlay = false;
    bool segment = false;
    VideoFormat format;
    bool codecGiven = false;
    bool noClobber = false;
    bool formatOptions = false;                  // any option that only a video takes
    std::string formatName;                      // a folder's or a list's videos
    std::vector<std::pair<size_t, size_t>> own;  // the arguments a folder's songs do not share
    std::optional<int> exit = call.ReadOptions([&](HostOptions& options) {
        const size_t at = options.Position();
        if (options.Is("--output", "-o")) {
            options.Value(output);
            own.push_back({at, options.Position()});
        } else if (options.Is("--format")) {
            if (options.Value(formatName) &&
                !VideoFormat::ContainerOf("." + formatName, format.container))
                options.Fail("--format: '" + formatName + "' is not one of mp4, mkv, webm, mov");
            own.push_back({at, options.Position()});
        } else if (span.Read(options)) {
        } else if (options.Is("--size")) {
            options.SizeValue(size);
        } else if (options.Is("--seed")) {
            options.IntValue(0, int64_t{0xFFFFFFFF}, seed);
        } else if (options.Is("--no-clobber", "-n")) {
            noClobber = true;
        } else if (options.Is("--quiet", "-q")) {
            quiet = true;
        } else if (options.Is("--jobs", "-j")) {
            int value = 0;
            if (options.IntValue(1, 256, value))
                jobsGiven = value;
        } else if (options.Is("--worker")) {
            int64_t origin = 0;
            if (options.IntValue(0, INT64_MAX, origin))
                worker = origin;
        } else if (options.Is("--demo-seconds")) {
            double value = 0;
            if (options.SecondsValue(value))
                demoSeconds = value;
        } else if (options.Is("--settings-from")) {
            options.Value(settingsFrom);
        } else if (options.Is("--crop")) {
            crop = true;
        } else if (options.Is("--overlay")) {
            overlay = true;
        } else if (options.Is("--segment")) {
            segment = true;
        } else if (options.Is("--codec")) {
            std::string name;
            if (options.Value(name) && !VideoFormat::ParseCodec(name, format.codec))
                options.Fail("--codec: '" + name + "' is not one of h264, hevc, vp9, av1");
            codecGiven = true;
            formatOptions = true;
        } else if (options.Is("--crf")) {
            options.IntValue(0, 63, format.crf);
            formatOptions = true;
        } else if (options.Is("--preset")) {
            options.Value(format.preset);
            formatOptions = true;
        } else if (options.Is("--audio-bitrate")) {
            std::string text;
            if (options.Value(text) && !VideoFormat::ParseKbps(text, format.audioKbps))
                options.Fail("--audio-bitrate: '" + text + "' is not a rate in kbit/s like 192k");
            formatOptions = true;
        } else if (options.IsOptionLike()) {
            return false;
        } else if (audioPath.empty()) {
            audioPath = options.Take();
            own.push_back({at, options.Position()});
        } else {
            options.Fail("only one audio file can be rendered, got " + options.Peek());
        }
        return true;
    });
    if (exit)
        return *exit;
    if (output.empty())
        return call.Usage("missing -o OUT");
    std::error_code ec;
    if (!audioPath.empty() && !worker &&
        (fs::is_directory(audioPath, ec) || IsPlaylistFile(audioPath)))
        return RenderSongs(call, audioPath, output, formatName.empty() ? "mp4" : formatName, own,
                           quiet);
    if (!formatName.empty())
        return call.Usage("--format is for a folder or a list of songs; a video's extension "
                          "names its container");
    std::string why = span.Check();
    if (!why.empty())
        return call.Usage(why);
    const int fps = span.fps;
    bool toVideo = false;
    if (!ChooseOutput(output, toVideo, format.container, why))
        return call.Usage(why);
    // WebM holds no H.264: without --codec it gets the codec it is made for.
    if (!codecGiven)
        format.codec = VideoFormat::DefaultCodec(format.container);
    if (!toVideo && formatOptions)
        return call.Usage(
            "--codec, --crf, --preset and --audio-bitrate are for a video, not for PNG frames");
    if (segment && !toVideo)
        return call.Usage("--segment is for a part of a video; for PNG frames --frames alone "
                          "gives a part");
    if (segment && format.container != VideoJoiner::kSegmentContainer)
        return call.Usage(std::string("a segment is written as .") +
                          VideoFormat::Extension(VideoJoiner::kSegmentContainer) + ", not as " +
                          fs::path(output).extension().string());
    if (toVideo && !(why = format.Check()).empty())
        return call.Usage(why);
    if (toVideo && size.width > 0 && (size.width % 2 || size.height % 2))
        return call.Usage("a video needs an even width and height, got " +
                          std::to_string(size.width) + "x" + std::to_string(size.height));
    // The settings as they are now, for the whole render: a save while it runs must not
    // change the frames of the parts drawn after it.
    std::string error;
    PrivatePlugin snapshot;
    // Only a file is read: a FIFO in its place would never answer.
    if (!settingsFrom.empty() && fs::exists(settingsFrom, ec) &&
        !fs::is_regular_file(settingsFrom, ec))
        return call.Usage("--settings-from: " + settingsFrom + " is not a settings file");
    if (settingsFrom.empty()) {
        if (!snapshot.Create(call.PluginPath(), error))
            return Fail(error);
        settingsFrom = snapshot.SettingsPath();
    }
    // The bands are each a quarter of the height: twice the height keeps the size asked for.
    FrameSize renderSize = size;
    if (crop) {
        if (renderSize.width <= 0)
            renderSize = SettingsSize(settingsFrom);
        if (renderSize.height > 4096)
            return call.Usage("--crop renders at twice the height, so it takes at most 4096 rows, "
                              "got " +
                              std::to_string(renderSize.height));
        renderSize.height *= 2;
    }
    if (WritesOverInput(audioPath, output, toVideo, error))
        return Fail(error);
    // Video and PNG alike are FFmpeg's to encode: without it, fail before the first frame.
    if (!StartFfmpeg(error))
        return Fail(error);

    // The output, checked before the song is read and a frame drawn.
    fs::path outPath(output);
    OutputFolder folder;
    if (toVideo) {
        if (fs::is_directory(outPath, ec))
            return Fail("cannot write " + output + ": it is a folder");
        if (!CheckWritableFolder(outPath.parent_path().string(), error) ||
            !CheckReplaceable(output, noClobber, error))
            return Fail(error);
    } else if (!folder.Prepare(output, error)) {
        return Fail(error);
    }

    // A pipe can be read only once, and the song is read several times: it is kept in a
    // hidden file in the output's folder for the length of the render.
    TempFile pipedSong;
    std::string songName = audioPath;  // the song as the user named it, for the messages
    if (!audioPath.empty() && IsPiped(audioPath)) {
        songName = StandardInputSong::Names(audioPath) ? "standard input" : audioPath;
        if (!KeepPipedSong(audioPath, songName, toVideo ? outPath.parent_path() : outPath,
                           pipedSong, error))
            return Fail(error);
        audioPath = pipedSong.Path();
    }
    // What the decoder says of the kept file is said of the song.
    const auto named = [&](std::string line) {
        const std::string& kept = audioPath;
        if (songName != audioPath)
            for (size_t at = line.find(kept); at != std::string::npos;
                 at = line.find(kept, at + songName.size()))
                line.replace(at, kept.size(), songName);
        return line;
    };

    // The audio, and how many frames it gives. A song is read through once first,
    // keeping nothing: its exact length sets the frames, and a damaged file fails before
    // any frame is drawn. The render and the video's sound then each read it as a stream.
    AudioDecoder song;
    AudioDecoder songForVideo;
    std::unique_ptr<DemoTune> tune;
    std::unique_ptr<DemoTune> tuneForVideo;
    SampleStream* audio = nullptr;
    SampleStream* videoAudio = nullptr;
    int64_t audioFrames = 0;
    int rate = 0;
    if (!audioPath.empty()) {
        std::string songWarning;
        if (!AudioDecoder::Measure(audioPath, audioFrames, rate, error, nullptr, &songWarning))
            return Fail(named(error));
        if (!songWarning.empty() && !worker)
            Warn(named(songWarning));
        if (!song.Open(audioPath, error) ||
            (toVideo && !segment && !songForVideo.Open(audioPath, error)))
            return Fail(named(error));
        audio = &song;
        videoAudio = &songForVideo;
    } else {
        double seconds = 0;
        if (demoSeconds)
            seconds = *demoSeconds;
        else if (!span.DemoSeconds(seconds, error))
            return call.Usage(error);
        // Each segment of one render gets the tune of the whole, which join adds again.
        else if (segment)
            seconds = std::max(seconds, RenderRange::kDemoSeconds);
        demoSeconds = seconds;
        tune = std::make_unique<DemoTune>(seconds, kDefaultSampleRate);
        tuneForVideo = std::make_unique<DemoTune>(seconds, kDefaultSampleRate);
        audioFrames = tune->LengthFrames();
        rate = kDefaultSampleRate;
        audio = tune.get();
        videoAudio = tuneForVideo.get();
    }
    // Segments name their song, so that join finds it and knows it unchanged.
    std::optional<VideoJoiner::Song> songRecord;
    if (toVideo && !audioPath.empty()) {
        // Built from a value: clang holds a nested struct with member initialisers not
        // default-constructible inside its class.
        songRecord.emplace(VideoJoiner::Song{});
        if (!VideoJoiner::IdentifySong(audioPath, *songRecord, error))
            return Fail(error);
    }
    const int64_t total = span.TotalFrames(audioFrames, rate);
    if (total < 1)
        return Fail((audioPath.empty() ? std::string("the demo tune") : songName) +
                    " is too short for one frame");
    FrameRange range;
    std::string warning;
    if (!span.Resolve(audioFrames, rate, range, error, &warning))
        return call.Usage(error);
    if (!warning.empty() && !worker)
        Warn(warning);

    // Frames already in the folder are replaced only as a video would be.
    if (!toVideo && !worker) {
        for (const auto& entry : fs::directory_iterator(outPath, ec)) {
            const std::string name = entry.path().filename().string();
            long long number = 0;
            if (std::sscanf(name.c_str(), "frame-%lld", &number) == 1 &&
                name == FrameFileName(number - 1) && number - 1 >= range.first &&
                number - 1 < range.last &&
                !CheckReplaceable(entry.path().string(), noClobber, error))
                return Fail(error);
        }
    }
    RemoveAbandonedTemporaries(toVideo ? outPath.parent_path().string() : output);

    // A video is first encoded as segments, which are then joined with the sound: one
    // segment from this process, or one from each worker. The same frames so give the same
    // packets whatever --jobs says.
    if (!audioPath.empty())
        format.tags = ReadTrackTags(audioPath);
    // The video gets the audio of the frames it shows, encoded while they are drawn.
    EncodedAudio sound;
    auto startSound = [&] {
        const double firstSecond = static_cast<double>(range.first) / fps;
        if (!videoAudio->Seek(std::llround(firstSecond * rate), error))
            return false;
        sound.Start(videoAudio, range.last - range.first, fps, format, output);
        return true;
    };
    VideoJoiner joiner;
    auto join = [&](const std::vector<std::string>& parts, std::string& joinError) {
        return joiner.Check(parts, range, joinError) && sound.Finish(joinError) &&
               joiner.Write(output, &sound, format, joinError);
    };

    // How many workers fit depends on the size they draw. A worker's start costs about what
    // a second of frames does, so each has at least that many: a short render is not spread
    // over every core's worth of memory.
    auto defaultJobs = [&] {
        const FrameSize drawn = renderSize.width > 0 ? renderSize : SettingsSize(settingsFrom);
        const int fit = DefaultRenderJobs(int64_t{drawn.width} * drawn.height);
        return static_cast<int>(
            std::clamp<int64_t>((range.last - range.first + fps - 1) / fps, 1, fit));
    };
    const int jobs = jobsGiven ? *jobsGiven : defaultJobs();

    // Parts of the render in worker processes; each runs this command on its part.
    if (!worker && !segment && jobs > 1 &&
        QueueParts(range, jobs, QueueUnit(range, jobs, fps, toVideo)).size() > 1) {
        ParallelRender parallel;
        if (!audioPath.empty())
            parallel.args.push_back(audioPath);
        else {
            char seconds[40];
            std::snprintf(seconds, sizeof seconds, "%.17g", *demoSeconds);
            parallel.args.insert(parallel.args.end(), {"--demo-seconds", seconds});
        }
        parallel.args.insert(parallel.args.end(),
                             {"--fps", std::to_string(fps), "--plugin", call.PluginPath(),
                              "--settings-from", settingsFrom});
        if (size.width > 0)
            parallel.args.insert(parallel.args.end(), {"--size", std::to_string(size.width) + "x" +
                                                                     std::to_string(size.height)});
        if (seed >= 0)
            parallel.args.insert(parallel.args.end(), {"--seed", std::to_string(seed)});
        if (crop)
            parallel.args.push_back("--crop");
        if (overlay)
            parallel.args.push_back("--overlay");
        if (toVideo) {
            parallel.args.insert(parallel.args.end(),
                                 {"--codec", VideoFormat::CodecName(format.codec)});
            if (format.crf >= 0)
                parallel.args.insert(parallel.args.end(), {"--crf", std::to_string(format.crf)});
            if (!format.preset.empty())
                parallel.args.insert(parallel.args.end(), {"--preset", format.preset});
        }
        parallel.range = range;
        parallel.fps = fps;
        parallel.jobs = jobs;
        parallel.progress = !quiet;
        parallel.output = output;
        parallel.toVideo = toVideo;
        parallel.join = join;
        if (toVideo && !startSound())
            return Fail(error);
        int signal = 0;
        if (!RunParallelRender(parallel, error, signal))
            return signal != 0 ? ReportInterrupt() : Fail(error);
        return kExitOk;
    }

    // A video that is not itself a segment is encoded as one beside it, then joined.
    std::optional<PartsFolder> partsFolder;
    std::string videoPath = output;
    if (toVideo && !segment) {
        partsFolder.emplace();
        if (!partsFolder->Create(outPath.parent_path(), error))
            return Fail(error);
        videoPath = (partsFolder->Path() / "part-0.mkv").string();
    }
    VideoFormat segmentFormat = format;
    segmentFormat.container = VideoJoiner::kSegmentContainer;
    segmentFormat.tags = {};

    OfflineRenderer::Job job;
    job.pluginPath = call.PluginPath();
    job.settingsFrom = settingsFrom;
    job.audio = audio;
    job.fps = fps;
    job.range = range;
    job.size = renderSize;
    job.progress = !quiet && !worker;
    if (worker) {
        // The parent process shows the progress of all its workers.
        job.drawn = [](int64_t drawn) {
            std::printf("%lld\n", static_cast<long long>(drawn));
            std::fflush(stdout);
        };
    }
    if (seed >= 0)
        job.clockStart = SeedClockStart(static_cast<uint32_t>(seed));
    if (overlay) {
        const std::string line = audioPath.empty() ? std::string("demo tune")
                                                   : TrackLine(ReadTrackTags(audioPath), songName);
        job.overlay = [line, fps, crop](int64_t frame, unsigned width, unsigned height) {
            DrawRenderTitleCard(frame, fps, width, height, crop, line);
        };
    }

    // The encoder takes frames in order on one thread; PNGs are written by a few at once.
    job.sinkThreads = toVideo ? 1 : kPngThreads;
    VideoEncoder encoder;
    std::mutex writtenMutex;
    std::vector<std::string> written;
    // A second Ctrl-C leaves no time to unwind; the frames so far go with the process.
    ExitCleanup frameCleanup((outPath / "frame-").string(), ".png");
    int64_t writtenEnd = range.first + 1;  // file numbers, which the threads finish in any order
    auto sink = [&](int64_t frame, const uint8_t* rgba, int width, int height,
                    std::string& sinkError) {
        if (crop) {
            // Rows H/2 to 3H/2 of the W x 2H picture.
            const int kept = height / 2;
            rgba += static_cast<size_t>((height - kept) / 2) * static_cast<size_t>(width) * 4;
            height = kept;
        }
        if (toVideo) {
            if (frame == range.first) {
                if (width % 2 || height % 2) {
                    sinkError = "a video needs an even width and height; the picture is " +
                                std::to_string(width) + "x" + std::to_string(height);
                    return false;
                }
                // Runs are counted from the first frame of the whole render; a segment of
                // a farm's plan is a part of the whole song.
                const int64_t origin = worker ? *worker : segment ? 0 : range.first;
                encoder.SetFrameNumbers(range.first, origin, VideoRunFrames(fps));
                encoder.AddTag(VideoJoiner::kFramesTag,
                               std::to_string(range.first) + ":" + std::to_string(range.last));
                encoder.AddTag(VideoJoiner::kFpsTag, std::to_string(fps));
                encoder.AddTag(VideoJoiner::kSongFramesTag, std::to_string(total));
                encoder.AddTag(VideoJoiner::kPacketsTag, VideoJoiner::kUnsealed);
                if (songRecord) {
                    encoder.AddTag(VideoJoiner::kSongTag, songRecord->path);
                    encoder.AddTag(VideoJoiner::kSongSizeTag, std::to_string(songRecord->size));
                    encoder.AddTag(VideoJoiner::kSongHeadTag, songRecord->head);
                }
                encoder.SetBeforeCommit(&VideoJoiner::Seal);
                if (!encoder.Open(videoPath, width, height, fps, nullptr, segmentFormat, sinkError))
                    return false;
            }
            return encoder.AddFrame(rgba, sinkError);
        }
        std::string file = (outPath / FrameFileName(frame)).string();
        if (!WritePng(file, rgba, width, height, sinkError))
            return false;
        std::lock_guard<std::mutex> lock(writtenMutex);
        written.push_back(file);
        writtenEnd = std::max(writtenEnd, frame + 2);
        frameCleanup.SetWritten(range.first + 1, writtenEnd);
        return true;
    };
    if (partsFolder && !startSound())
        return Fail(error);
    if (!OfflineRenderer(job).Run(sink, error) || (toVideo && !encoder.Finish(error)) ||
        (partsFolder && !join({videoPath}, error))) {
        // Frames of a failed render must not pass for a finished one.
        for (const std::string& file : written)
            fs::remove(file, ec);
        return Fail(error);
    }
    return kExitOk;
}

}  // namespace lumor
