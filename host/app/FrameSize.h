#pragma once

namespace lumor {

// A picture's size in pixels; 0 by 0 where a render takes the size in the settings.
struct FrameSize {
    int width = 0;
    int height = 0;
};

}  // namespace lumor
