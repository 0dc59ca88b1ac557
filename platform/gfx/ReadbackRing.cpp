/*
 * Reads frames back through a ring of pixel buffers, so that the copy to the processor can come
 * later. Start queues a read into the slot after the pending ones, and Take maps the oldest slot
 * once HasDue allows it. oldest_ and pending_ alone say which slots are in use; the buffers stay
 * allocated between frames. Start uses depth as the ring's modulus, so it must be at least 1 and
 * no more than the number of slots.
 */
#include "ReadbackRing.h"

#include <cstring>

namespace lg {

void ReadbackRing::Start(GLuint framebuffer, UINT width, UINT height, uint64_t index,
                         unsigned depth)
{
    if (pending_ == depth) {
        // Nobody took the oldest frame; its slot is needed now.
        oldest_ = (oldest_ + 1) % depth;
        --pending_;
    }
    // With depth 3, oldest_ 2 and three pending, the drop above makes oldest_ 0 and pending_ 2, so
    // the new frame goes to slot 2, just freed.
    Slot& slot = slots_[(oldest_ + pending_) % depth];
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(width) * height * 4;
    if (slot.buffer == 0)
        gl.GenBuffers(1, &slot.buffer);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    if (slot.capacity != bytes) {
        gl.BufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        slot.capacity = bytes;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the null pointer is an offset of 0 into it.
    gl.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, nullptr);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot.width = width;
    slot.height = height;
    slot.index = index;
    ++pending_;
}

bool ReadbackRing::HasDue(unsigned depth, uint64_t dueBelow) const
{
    // With depth 2 and only frame 5 pending, dueBelow 6 makes it due and 5 does not.
    return pending_ != 0 && depth != 0 && (pending_ >= depth || slots_[oldest_].index < dueBelow);
}

bool ReadbackRing::Take(unsigned depth, uint64_t dueBelow, std::vector<uint8_t>& rgba, UINT& width,
                        UINT& height, uint64_t& index)
{
    if (!HasDue(depth, dueBelow))
        return false;
    const Slot& slot = slots_[oldest_];
    const size_t bytes = static_cast<size_t>(slot.width) * slot.height * 4;
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    // Mapping waits for the read, which has had a frame's drawing to finish in.
    const void* data =
        gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    const bool mapped = data != nullptr;
    if (mapped) {
        rgba.resize(bytes);
        std::memcpy(rgba.data(), data, bytes);
        gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
        width = slot.width;
        height = slot.height;
        index = slot.index;
    }
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // A frame that cannot be mapped is lost rather than handed out again and again.
    oldest_ = (oldest_ + 1) % depth;
    --pending_;
    return mapped;
}

void ReadbackRing::Drop()
{
    oldest_ = 0;
    pending_ = 0;
}

void ReadbackRing::Release()
{
    for (Slot& slot : slots_)
        if (slot.buffer != 0)
            gl.DeleteBuffers(1, &slot.buffer);
    // Capacity returns to 0 with the name, so the next Start allocates storage again.
    slots_ = {};
    Drop();
}

}  // namespace lg
