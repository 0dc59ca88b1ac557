// The frames of a render as OUT/frame-000001.png and onward, written by a few threads at
// once. Until the render has finished, a second Ctrl-C takes them along.
#pragma once

#include "host/app/Interruption.h"
#include "host/app/FrameRange.h"
#include "host/render/FrameSink.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lumor {

// "frame-000001.png" for frame 0: numbered from 1 as a user counts them.
std::string PngFrameName(int64_t frame);

// That the frames of `range` already in `folder` may be replaced, as a video would be.
bool CheckReplaceableFrames(const std::filesystem::path& folder, FrameRange range, bool noClobber,
                            std::string& error);

class PngFrames : public FrameSink {
public:
    PngFrames(std::filesystem::path folder, FrameRange range);

    int Threads() const override;
    bool Take(int64_t frame, const uint8_t* rgba, int width, int height,
              std::string& error) override;
    bool Finish(std::string&) override { return true; }
    void Abandon() override;

private:
    std::filesystem::path folder_;
    FrameRange range_;
    std::mutex mutex_;
    std::vector<std::string> written_;
    int64_t writtenEnd_;  // file numbers, which the threads finish in any order
    ExitCleanup cleanup_;
};

}  // namespace lumor
