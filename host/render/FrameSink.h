// Where a render's frames go: PNG files, a video segment, a contact sheet. The renderer
// hands each sink every frame of the range; a failed render has each take back what it
// wrote, so nothing half-written stays.
#pragma once

#include <cstdint>
#include <string>

namespace lumor {

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // How many threads may take frames at once; with 1, frames come in order.
    virtual int Threads() const { return 1; }
    // `rgba` is width*height*4, top row first. False (with `error`) stops the render.
    virtual bool Take(int64_t frame, const uint8_t* rgba, int width, int height,
                      std::string& error) = 0;
    // After the last frame.
    virtual bool Finish(std::string& error) = 0;
    // The render failed: what was written goes.
    virtual void Abandon() {}
};

}  // namespace lumor
