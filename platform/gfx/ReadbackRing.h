// The pixel-buffer objects a device reads its presented frames into, oldest first, so a
// frame is copied out while later ones draw (see GfxHooks.h for the rules the host sees).
#pragma once

#include "Gl.h"

#include <lumor/GfxHooks.h>

#include <array>
#include <cstdint>
#include <vector>

namespace lg {

class ReadbackRing {
public:
    // Needs the context current. Starts reading the colour of `framebuffer` as frame
    // `index`; with `depth` frames already pending, the oldest is dropped for it.
    void Start(GLuint framebuffer, UINT width, UINT height, uint64_t index, unsigned depth);
    // Needs the context current. The oldest frame once it is due: the ring is full at
    // `depth`, or the frame is numbered below `dueBelow`.
    bool Take(unsigned depth, uint64_t dueBelow, std::vector<uint8_t>& rgba, UINT& width,
              UINT& height, uint64_t& index);
    bool HasDue(unsigned depth, uint64_t dueBelow) const;
    void Drop();
    // Needs the context current; the buffers go.
    void Release();

private:
    struct Slot {
        GLuint buffer = 0;
        GLsizeiptr capacity = 0;
        UINT width = 0;
        UINT height = 0;
        uint64_t index = 0;
    };
    std::array<Slot, kMaxReadbackDepth> slots_{};
    unsigned oldest_ = 0;
    unsigned pending_ = 0;
};

}  // namespace lg
