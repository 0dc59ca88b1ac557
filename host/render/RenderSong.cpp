/*
 * Stands for the sound of a render, either a file to decode or a tune made on the spot; an empty
 * path_ is what marks the tune. The tune knows its length at once, while a file learns its length
 * and rate in Measure, which must come before TotalFrames. For a source that can be read only
 * once, KeepPiped has to run before Measure or Open: it copies the data to a temporary file and
 * points path_ there. Messages that mention that file pass through Named, which puts the user's
 * name back.
 */
#include "host/render/RenderSong.h"

#include "host/audio/AudioDecoder.h"
#include "host/audio/DemoTune.h"
#include "host/playlist/StandardInputSong.h"
#include "host/app/OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace lumor {

RenderSong RenderSong::File(std::string path, std::string name)
{
    RenderSong song;
    // Copies the path while it is still whole; the next line moves it away.
    song.name_ = name.empty() ? path : std::move(name);
    song.path_ = std::move(path);
    return song;
}

RenderSong RenderSong::Tune(double seconds)
{
    RenderSong song;
    song.name_ = "the demo tune";
    song.tuneSeconds_ = seconds;
    song.rate_ = kDefaultSampleRate;
    // Asks a tune built just as Open builds it, so the length counted and the length played agree.
    song.audioFrames_ = DemoTune(seconds, kDefaultSampleRate).LengthFrames();
    return song;
}

std::optional<RenderSong> RenderSong::Of(const std::string& audioPath, const RenderRange& span,
                                         std::string& error)
{
    if (!audioPath.empty())
        return File(audioPath);
    double seconds = 0;
    if (!span.DemoSeconds(seconds, error))
        return std::nullopt;
    return Tune(seconds);
}

bool RenderSong::IsPiped(const std::string& path)
{
    struct stat info {};
    // The name for standard input is tested first, so it is not looked up as a file. stat follows
    // links, so a link to a FIFO counts as one.
    return StandardInputSong::Names(path) ||
           (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

bool RenderSong::KeepPiped(const std::filesystem::path& folder, std::string& error)
{
    const bool standardInput = StandardInputSong::Names(path_);
    if (standardInput)
        name_ = "standard input";
    if (standardInput && isatty(STDIN_FILENO)) {
        error = "standard input is a terminal, not a song";
        return false;
    }
    // Standard input is already open and not ours, which is why only the FIFO is closed below.
    const int in =
        standardInput ? STDIN_FILENO : open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read " + name_ + ": " + ErrorText(errno);
        return false;
    }
    auto kept = std::make_unique<TempFile>();
    bool ok = kept->CreateBeside((folder / "song").string(), error);
    const int out = ok ? open(kept->Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (ok && out < 0)
        error = "cannot keep " + name_ + " in a temporary file: " + ErrorText(errno);
    ok = ok && out >= 0 && StandardInputSong::Copy(in, out, name_, error);
    // Closing can report a write that failed late, so it counts as a failure too, but an earlier
    // error keeps its message.
    if (out >= 0 && close(out) != 0 && ok) {
        error = "cannot keep " + name_ + " in a temporary file: " + ErrorText(errno);
        ok = false;
    }
    if (!standardInput)
        close(in);
    if (!ok)
        return false;  // the temporary goes with `kept`
    // Changed only once the copy is whole, so a failure leaves path_ as it was. kept_ owns the
    // file and must live as long as the path is used.
    path_ = kept->Path();
    kept_ = std::move(kept);
    return true;
}

bool RenderSong::Measure(std::string& error, bool (*keepGoing)(), std::string* warning)
{
    if (IsTune())
        return true;
    if (AudioDecoder::Measure(path_, audioFrames_, rate_, error, keepGoing, warning)) {
        if (warning)
            *warning = Named(*warning);
        return true;
    }
    error = Named(error);
    return false;
}

int64_t RenderSong::TotalFrames(int fps) const
{
    // A last part of a frame is dropped: 100000 samples at 44100 Hz and 30 fps make 68.03, so 68
    // frames.
    return static_cast<int64_t>(std::floor(static_cast<double>(audioFrames_) * fps / rate_));
}

std::unique_ptr<SampleStream> RenderSong::Open(std::string& error) const
{
    if (IsTune())
        return std::make_unique<DemoTune>(tuneSeconds_, kDefaultSampleRate);
    auto decoder = std::make_unique<AudioDecoder>();
    if (!decoder->Open(path_, error)) {
        error = Named(error);
        return nullptr;
    }
    return decoder;
}

TrackTags RenderSong::Tags() const
{
    return IsTune() ? TrackTags{} : ReadTrackTags(path_);
}

std::string RenderSong::TrackLine() const
{
    // The qualifier is needed because the member hides the free function of the same name.
    return IsTune() ? std::string("demo tune") : lumor::TrackLine(Tags(), name_);
}

std::string RenderSong::Named(std::string line) const
{
    if (IsTune() || name_ == path_)
        return line;
    // The search goes on behind the inserted name, so a name that contains the path cannot loop
    // forever.
    for (size_t at = line.find(path_); at != std::string::npos;
         at = line.find(path_, at + name_.size()))
        line.replace(at, path_.size(), name_);
    return line;
}

}  // namespace lumor
