// A song given on standard input ("-" or /dev/stdin), read once into a file of its own:
// a pipe can be read only once, and the tags, the decoder and --repeat each open it.
#pragma once

#include "host/app/Interruption.h"

#include <memory>
#include <string>

namespace lumor {

class StandardInputSong {
public:
    // Songs longer than a day at the highest rates are smaller than this.
    static constexpr long long kMaxBytes = 4ll << 30;

    StandardInputSong() = default;
    ~StandardInputSong();
    StandardInputSong(const StandardInputSong&) = delete;
    StandardInputSong& operator=(const StandardInputSong&) = delete;

    // Whether `argument` names standard input.
    static bool Names(const std::string& argument);
    // Copies all of `in` (a pipe, a FIFO or a file) to `out`, at most kMaxBytes, waking for
    // Ctrl-C; false with one line naming `source`.
    static bool Copy(int in, int out, const std::string& source, std::string& error);

    // The file that holds what standard input gave, read to its end at the first call
    // (Ctrl-C stops it); empty, with `error`, when it could not be. A terminal is refused:
    // nobody types a song.
    std::string Path(std::string& error);

private:
    void Remove();

    bool read_ = false;
    std::string folder_;
    std::string path_;
    std::string error_;
    std::unique_ptr<ExitCleanup> cleanup_;
};

}  // namespace lumor
