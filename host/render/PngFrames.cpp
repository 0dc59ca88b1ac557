/*
 * Writes each frame to its own numbered PNG file and remembers the finished ones, so that Abandon
 * can delete them. Encoding runs in parallel, while the shared record of files is updated under a
 * mutex.
 */
#include "host/render/PngFrames.h"

#include "host/app/OutputFolder.h"
#include "host/video/PngWriter.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

constexpr int kPngThreads = 3;

}  // namespace

std::string PngFrameName(int64_t frame)
{
    char name[32];
    // Six digits are a minimum: frame 999999 gives frame-1000000.png.
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame + 1));
    return name;
}

bool CheckReplaceableFrames(const fs::path& folder, FrameRange range, bool noClobber,
                            std::string& error)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        long long number = 0;
        // Building the name again from the parsed number rejects near matches: "frame-5.png"
        // yields 5, but the real name is frame-000005.png.
        if (std::sscanf(name.c_str(), "frame-%lld", &number) == 1 &&
            name == PngFrameName(number - 1) && number - 1 >= range.first &&
            number - 1 < range.last && !CheckReplaceable(entry.path().string(), noClobber, error))
            return false;
    }
    return true;
}

// writtenEnd_ starts at the first file's number, an empty span. cleanup_ must use the member
// folder_, as the parameter has been moved from.
PngFrames::PngFrames(fs::path folder, FrameRange range)
    : folder_(std::move(folder)), range_(range), writtenEnd_(range.first + 1),
      cleanup_((folder_ / "frame-").string(), ".png")
{}

int PngFrames::Threads() const
{
    return kPngThreads;
}

bool PngFrames::Take(int64_t frame, const uint8_t* rgba, int width, int height, std::string& error)
{
    std::string file = (folder_ / PngFrameName(frame)).string();
    if (!WritePng(file, rgba, width, height, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    written_.push_back(std::move(file));
    // One past this frame's file number: frame 9 is file 10, so the end is 11. The maximum keeps a
    // late, lower frame from shrinking the span.
    writtenEnd_ = std::max(writtenEnd_, frame + 2);
    cleanup_.SetWritten(range_.first + 1, writtenEnd_);
    return true;
}

void PngFrames::Abandon()
{
    // Frames of a failed render must not pass for a finished one.
    std::error_code ec;
    for (const std::string& file : written_)
        fs::remove(file, ec);
    written_.clear();
}

}  // namespace lumor
