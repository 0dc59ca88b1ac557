// The sound behind a render: a song file or the demo tune, with what every command that
// counts, draws or joins its frames asks of it. `render`, `plan`, `join` and `demo` all
// take it from here, so they agree on its length, its name in messages and its tags.
#pragma once

#include "host/media/TrackInfo.h"
#include "host/render/RenderRange.h"
#include "host/video/TempFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumor {

class SampleStream;

class RenderSong {
public:
    // The file at `path`, named `name` in messages (empty: by its path).
    static RenderSong File(std::string path, std::string name = {});
    static RenderSong Tune(double seconds);
    // The song at `audioPath`, or without one the demo tune as long as `span` needs; none
    // with a usage line.
    static std::optional<RenderSong> Of(const std::string& audioPath, const RenderRange& span,
                                        std::string& error);

    RenderSong(RenderSong&&) = default;
    RenderSong& operator=(RenderSong&&) = default;

    bool IsTune() const { return path_.empty(); }
    // The file read; empty for the tune.
    const std::string& Path() const { return path_; }
    // The song as the user named it, or "the demo tune".
    const std::string& Name() const { return name_; }
    double TuneSeconds() const { return tuneSeconds_; }

    // Standard input, or a FIFO: a song that can be read only once.
    static bool IsPiped(const std::string& path);
    // Reads a piped song once into a hidden file in `folder`, which it then reads from
    // (removed with this). The FIFO is opened without waiting for a writer, and the wait
    // for its data wakes for Ctrl-C.
    bool KeepPiped(const std::filesystem::path& folder, std::string& error);

    // Reads the file through once, keeping nothing: its exact length, and a damaged file
    // fails here. `keepGoing` as for AudioDecoder::Measure.
    bool Measure(std::string& error, bool (*keepGoing)() = nullptr, std::string* warning = nullptr);
    // After Measure (at once for the tune).
    int64_t AudioFrames() const { return audioFrames_; }
    int Rate() const { return rate_; }
    // The frames of the whole song at `fps`.
    int64_t TotalFrames(int fps) const;

    // A stream of the song from its start, for one reader.
    std::unique_ptr<SampleStream> Open(std::string& error) const;
    // The file's tags; none for the tune.
    TrackTags Tags() const;
    // The line of a title card.
    std::string TrackLine() const;
    // `line` with the kept file of a piped song named as the user named the song.
    std::string Named(std::string line) const;

private:
    RenderSong() = default;

    std::string path_;
    std::string name_;
    double tuneSeconds_ = 0;
    int64_t audioFrames_ = 0;
    int rate_ = 0;
    std::unique_ptr<TempFile> kept_;
};

}  // namespace lumor
