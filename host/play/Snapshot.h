// F12: the picture as a PNG in the user's pictures folder, named after what plays. The
// file is encoded and written on a thread of its own, so the picture keeps moving.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumor {

// The folder `xdg-user-dir PICTURES` names (run without a shell); else ~/Pictures, else
// the home folder; empty when none of them is a folder.
std::string PicturesFolder();

// A file name, without extension, from the track line and a time: "Artist – Title
// 1m23s". What a file name cannot or should not hold (slashes, control characters, bytes
// that are not UTF-8, characters that reorder text, characters other systems refuse, a
// leading dot) is replaced, and it is kept short.
std::string SnapshotName(const std::string& line, const std::string& time);
// "1m23s", "1h02m03s": a position as a file name may hold it.
std::string SnapshotTime(double seconds);

// Writes `png` as FOLDER/NAME.png, or "NAME (2).png" and onward when that is taken, never
// over an existing file and never half-written (a hidden temporary, then a rename that
// refuses to replace). The path written, or empty with `error`.
std::string WriteNewFile(const std::string& folder, const std::string& name,
                         const std::vector<uint8_t>& png, std::string& error);

class SnapshotWriter {
public:
    SnapshotWriter() = default;
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // False while the last one is still being written.
    bool Busy() const;
    // Starts writing the RGBA picture (top row first) as NAME.png.
    void Start(std::vector<uint8_t> rgba, int width, int height, std::string name);
    // Once per frame: what the finished write gave, once. `ok` false: `text` is the error.
    struct Result {
        bool ok = false;
        std::string text;  // the path written, or the error
    };
    std::optional<Result> Take();

private:
    std::thread thread_;
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::optional<Result> result_;
};

}  // namespace lumor
