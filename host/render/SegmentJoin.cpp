/*
 * Joins rendered segments into one video and encodes the matching stretch of their song as its
 * sound. Control runs straight through JoinSegments: check the output, let the joiner check the
 * parts, settle which song to use, open and position it, then encode and write. The request is a
 * private copy that gets completed on the way: FindRecordedSong may fill in the song path and
 * OpenSound the tags, so both must run before the encoder and the joiner read them. The joiner's
 * frame range, rate and song are read after its Check has succeeded.
 */
#include "host/render/SegmentJoin.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/app/ShownText.h"
#include "host/audio/SampleStream.h"
#include "host/app/OutputFolder.h"
#include "host/render/RenderRange.h"
#include "host/render/RenderSong.h"
#include "host/video/EncodedAudio.h"
#include "host/video/TempFile.h"
#include "host/video/VideoJoiner.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// Device and inode are compared rather than the text, so a symbolic link, a hard link or another
// spelling of the path still counts as the same file. A path that cannot be examined, such as an
// output that does not exist yet, matches nothing.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat one {};
    struct stat other {};
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The output, never one of the inputs, checked before a part is read.
bool CheckOutput(const JoinRequest& request, std::string& error)
{
    const std::string& output = request.output;
    for (const std::string& input : request.parts) {
        if (SameFile(input, output)) {
            error = "cannot write " + output + ": it is the part " + input;
            return false;
        }
    }
    if (!request.songPath.empty() && SameFile(request.songPath, output)) {
        error = "cannot write " + output + ": it is the input " + request.songPath;
        return false;
    }
    // With an error code the test does not throw; an output that does not exist is no folder and
    // passes.
    std::error_code ec;
    if (fs::is_directory(output, ec)) {
        error = "cannot write " + output + ": it is a folder";
        return false;
    }
    return CheckWritableFolder(fs::path(output).parent_path().string(), error) &&
           CheckReplaceable(output, request.noClobber, error);
}

// The song the parts name, only as it was: another file of the same length would pass
// every other check with the wrong sound.
bool FindRecordedSong(const VideoJoiner& joiner, JoinRequest& request, std::string& error)
{
    // A song given in the request wins over the recorded one. With neither, the path stays empty
    // and OpenSound takes the demo tune.
    if (!request.songPath.empty() || !joiner.RecordedSong())
        return true;
    const VideoJoiner::Song& recorded = *joiner.RecordedSong();
    VideoJoiner::Song now;
    if (!VideoJoiner::IdentifySong(recorded.path, now, error)) {
        error =
            "the song the parts were rendered from is gone: " + error + "; give it with --audio";
        return false;
    }
    if (now.size != recorded.size || now.head != recorded.head) {
        error = Shown(recorded.path) + " has changed since the parts were rendered from it; " +
                "give their song with --audio";
        return false;
    }
    request.songPath = recorded.path;
    // CheckOutput could compare only a song given in the request; the recorded path becomes known
    // here, so the same test is needed again.
    if (SameFile(request.songPath, request.output)) {
        error = "cannot write " + request.output + ": it is the input " + request.songPath;
        return false;
    }
    return true;
}

// The sound, from the first part's time; its length must be the one the parts were
// rendered from.
std::unique_ptr<SampleStream> OpenSound(const VideoJoiner& joiner, JoinRequest& request,
                                        std::string& error)
{
    const FrameRange frames = joiner.Frames();
    const int fps = joiner.Fps();
    RenderSong song = request.songPath.empty()
                          ? RenderSong::Tune(RenderRange::DemoTuneSeconds(frames.last, fps))
                          : RenderSong::File(request.songPath);
    if (!song.Measure(error))
        return nullptr;
    const int64_t songFrames = song.TotalFrames(fps);
    if (songFrames != joiner.SongFrames()) {
        error = "the parts were rendered from audio of " + std::to_string(joiner.SongFrames()) +
                " frames at " + std::to_string(fps) + " fps, but " + song.Name() + " gives " +
                std::to_string(songFrames);
        return nullptr;
    }
    std::unique_ptr<SampleStream> audio = song.Open(error);
    // Converts the first video frame to a sample position: frame 100 at 30 fps and 48000 Hz gives
    // sample 160000. Without the cast, the integer division would cut 3.33 seconds to 3 and land
    // on 144000.
    if (!audio ||
        !audio->Seek(std::llround(static_cast<double>(frames.first) / fps * song.Rate()), error))
        return nullptr;
    request.format.tags = song.Tags();
    return audio;
}

}  // namespace

int JoinSegments(JoinRequest request)
{
    std::string error;
    VideoJoiner joiner;
    if (!CheckOutput(request, error) || !joiner.Check(request.parts, request.whole, error) ||
        !FindRecordedSong(joiner, request, error))
        return Fail(error);
    std::unique_ptr<SampleStream> audio = OpenSound(joiner, request, error);
    if (!audio)
        return Fail(error);
    RemoveAbandonedTemporaries(fs::path(request.output).parent_path().string());
    EncodedAudio sound;
    const FrameRange frames = joiner.Frames();
    // The encoder gets a plain pointer while `audio` keeps ownership; being declared earlier, the
    // stream is destroyed after `sound`. The range excludes its last frame, so 300 to 900 makes
    // 600 frames.
    sound.Start(audio.get(), frames.last - frames.first, joiner.Fps(), request.format,
                request.output);
    if (!sound.Finish(error) || !joiner.Write(request.output, &sound, request.format, error))
        return Interrupted() ? ReportInterrupt() : Fail(error);
    return kExitOk;
}

}  // namespace lumor
