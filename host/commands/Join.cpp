#include "host/app/Console.h"
#include "host/commands/HostOptions.h"
#include "host/app/Interruption.h"
#include "host/render/OutputFolder.h"
#include "host/app/ShownText.h"
#include "host/media/TrackInfo.h"
#include "host/audio/AudioDecoder.h"
#include "host/audio/DemoTune.h"
#include "host/video/TempFile.h"
#include "host/video/VideoFormat.h"
#include "host/video/EncodedAudio.h"
#include "host/video/VideoJoiner.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat one {};
    struct stat other {};
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

const char* const kJoinHelp =
    "usage: lumor join PART... -o OUT [--audio SONG] [--frames A:B] [options]\n"
    "\n"
    "Joins the video parts that 'lumor render --segment' wrote into one video,\n"
    "without encoding them again, and adds the sound of the song they were rendered\n"
    "from, from the first part's time, cut to the video's length, with the song's\n"
    "title, artist and album. The parts are taken in the order of their frames;\n"
    "together they must hold every frame of the song once, from the same song with\n"
    "the same settings, and each must hold the bytes it was written with.\n"
    "\n"
    "  -o, --output OUT       the video: .mp4, .mkv, .webm or .mov\n"
    "  --audio SONG           the song the parts were rendered from (default: the\n"
    "                         one they name, which must be unchanged, or the demo\n"
    "                         tune for parts rendered without AUDIO)\n"
    "  --frames A:B           the parts are of frames A to B-1 only, not all\n"
    "  --audio-bitrate RATE   audio bit rate in kbit/s, like 192k (default 192k)\n"
    "  -n, --no-clobber       refuse to write over an output that exists\n";

int Join(Invocation& call)
{
    std::vector<std::string> parts;
    std::string output;
    std::string songPath;
    std::optional<FrameRange> whole;
    bool noClobber = false;
    VideoFormat format;
    std::optional<int> exit = call.ReadOptions([&](HostOptions& options) {
        if (options.Is("--output", "-o")) {
            options.Value(output);
        } else if (options.Is("--audio")) {
            options.Value(songPath);
        } else if (options.Is("--no-clobber", "-n")) {
            noClobber = true;
        } else if (options.Is("--frames")) {
            FrameRange range;
            bool isRange = false;
            if (options.RangeValue(range, isRange))
                whole = range;
        } else if (options.Is("--audio-bitrate")) {
            std::string text;
            if (options.Value(text) && !VideoFormat::ParseKbps(text, format.audioKbps))
                options.Fail("--audio-bitrate: '" + text + "' is not a rate in kbit/s like 192k");
        } else if (options.IsOptionLike()) {
            return false;
        } else {
            parts.push_back(options.Take());
        }
        return true;
    });
    if (exit)
        return *exit;
    if (parts.empty())
        return call.Usage("missing PART: the segments to join");
    if (output.empty())
        return call.Usage("missing -o OUT");
    if (!VideoFormat::ContainerOf(output, format.container))
        return call.Usage("cannot tell what to write to " + output +
                          ": a video ends in .mp4, .mkv, .webm or .mov");
    if (format.audioKbps < 32 || format.audioKbps > 512)
        return call.Usage("--audio-bitrate goes from 32k to 512k, got " +
                          std::to_string(format.audioKbps) + "k");
    for (const std::string& input : parts) {
        if (SameFile(input, output))
            return Fail("cannot write " + output + ": it is the part " + input);
    }
    if (!songPath.empty() && SameFile(songPath, output))
        return Fail("cannot write " + output + ": it is the input " + songPath);
    std::error_code ec;
    if (fs::is_directory(output, ec))
        return Fail("cannot write " + output + ": it is a folder");
    std::string error;
    if (!CheckWritableFolder(fs::path(output).parent_path().string(), error) ||
        !CheckReplaceable(output, noClobber, error))
        return Fail(error);

    VideoJoiner joiner;
    if (!joiner.Check(parts, whole, error))
        return Fail(error);
    const FrameRange frames = joiner.Frames();
    const int fps = joiner.Fps();

    // The song the parts name, only as it was: another file of the same length would pass
    // every other check with the wrong sound.
    if (songPath.empty() && joiner.RecordedSong()) {
        const VideoJoiner::Song& recorded = *joiner.RecordedSong();
        VideoJoiner::Song now;
        if (!VideoJoiner::IdentifySong(recorded.path, now, error))
            return Fail("the song the parts were rendered from is gone: " + error +
                        "; give it with --audio");
        if (now.size != recorded.size || now.head != recorded.head)
            return Fail(Shown(recorded.path) +
                        " has changed since the parts were rendered from it; " +
                        "give their song with --audio");
        songPath = recorded.path;
        if (SameFile(songPath, output))
            return Fail("cannot write " + output + ": it is the input " + songPath);
    }

    // The sound, from the first part's time; its length must be the one the parts were
    // rendered from.
    std::unique_ptr<SampleStream> audio;
    int64_t audioFrames = 0;
    int rate = 0;
    if (!songPath.empty()) {
        if (!AudioDecoder::Measure(songPath, audioFrames, rate, error))
            return Fail(error);
        auto song = std::make_unique<AudioDecoder>();
        if (!song->Open(songPath, error))
            return Fail(error);
        audio = std::move(song);
        format.tags = ReadTrackTags(songPath);
    } else {
        audio = std::make_unique<DemoTune>(VideoJoiner::DemoTuneSeconds(frames.last, fps),
                                           kDefaultSampleRate);
        audioFrames = audio->LengthFrames();
        rate = kDefaultSampleRate;
    }
    const int64_t songFrames =
        static_cast<int64_t>(std::floor(static_cast<double>(audioFrames) * fps / rate));
    if (songFrames != joiner.SongFrames())
        return Fail("the parts were rendered from audio of " + std::to_string(joiner.SongFrames()) +
                    " frames at " + std::to_string(fps) + " fps, but " +
                    (songPath.empty() ? std::string("the demo tune") : songPath) + " gives " +
                    std::to_string(songFrames));
    if (!audio->Seek(std::llround(static_cast<double>(frames.first) / fps * rate), error))
        return Fail(error);

    RemoveAbandonedTemporaries(fs::path(output).parent_path().string());
    EncodedAudio sound;
    sound.Start(audio.get(), frames.last - frames.first, fps, format, output);
    if (!sound.Finish(error))
        return Interrupted() ? ReportInterrupt() : Fail(error);
    if (!joiner.Write(output, &sound, format, error))
        return Interrupted() ? ReportInterrupt() : Fail(error);
    return kExitOk;
}

}  // namespace lumor
