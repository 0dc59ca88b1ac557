/*
 * Serves stereo frames straight from a clip in memory: Read copies from the shared position and
 * advances it, Seek moves it.
 */
#include "host/audio/ClipStream.h"

#include <algorithm>
#include <cstring>

namespace lumor {

int64_t ClipStream::Read(float* stereo, int64_t frames, std::string& error)
{
    (void)error;
    // With 100 frames left, a request for 4096 gives 100.
    const int64_t count = std::clamp<int64_t>(clip_.FrameCount() - position_, 0, frames);
    if (count > 0)
        std::memcpy(stereo, clip_.Interleaved().data() + 2 * position_, sizeof(float) * 2 * count);
    position_ += count;
    return count;
}

bool ClipStream::Seek(int64_t frame, std::string& error)
{
    (void)error;
    position_ = std::clamp<int64_t>(frame, 0, clip_.FrameCount());
    return true;
}

}  // namespace lumor
