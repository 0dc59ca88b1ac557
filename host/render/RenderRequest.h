// What `lumor render` is asked for, read once from its options. The worker that draws a
// part of a parallel render is asked with the same options, written back by WorkerArgs;
// what only a worker needs to know comes through its channel (WorkerChannel.h).
#pragma once

#include "host/app/FrameRange.h"
#include "host/app/FrameSize.h"
#include "host/render/RenderRange.h"
#include "host/video/VideoFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

class HostOptions;

struct RenderRequest {
    std::string audioPath;  // empty: the demo tune
    std::string output;
    std::string pluginPath;
    RenderRange span;
    FrameSize size;  // 0 by 0: the size in the settings
    int64_t seed = -1;
    std::optional<int> jobs;
    bool quiet = false;
    bool crop = false;
    bool overlay = false;
    bool segment = false;
    bool noClobber = false;
    VideoFormat format;
    bool toVideo = false;  // set by Check, from the output's name
    bool codecGiven = false;
    bool formatOptions = false;  // any option that only a video takes
    std::string formatName;      // a folder's or a list's videos

    // Takes the current option (or the song) when it is one of render's; false when not.
    bool Read(HostOptions& options);
    // Whether AUDIO names a folder or a list of songs rather than one.
    bool NamesSongs() const;
    // After Read: a combination the options cannot mean, as a usage line, or empty. Sets
    // toVideo and the video's container and default codec.
    std::string Check();
};

// A part of a parallel render: its place in the queue, its frames and where its worker
// writes them.
struct RenderPart {
    size_t index = 0;
    size_t count = 1;
    FrameRange frames;
    std::string output;
};

// The arguments of `lumor` for the worker that draws `part` of `request`, whose song is
// read from `request.audioPath`.
std::vector<std::string> WorkerArgs(const RenderRequest& request, const RenderPart& part);

}  // namespace lumor
