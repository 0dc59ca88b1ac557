// Process-wide switches of the drawing platform, set through GfxHooks.h.
#pragma once

#include <lumor/GfxHooks.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace lg {

class Device;

struct Controls {
    CapsProfile capsProfile = CapsProfile::Real;
    HRESULT createFailure = 0;
    int swapInterval = 1;
    bool presentCapture = false;
    bool discard = false;
    bool presentToWindow = true;
    bool discardOffscreen = false;
    // The picture the next Present shows (SetPresentPicture), or null.
    const uint8_t* presentPicture = nullptr;
    UINT presentPictureWidth = 0;
    UINT presentPictureHeight = 0;
    int splitContexts = 0;  // 0: as LUMOR_SPLIT_CONTEXTS says
    uint64_t splitDraws = 0;

    // Frame timing: the parts recorded so far (storage reused) and the open part.
    FrameTiming timing = FrameTiming::Off;
    std::vector<FramePartTime> parts;
    FramePartTime open{FramePart::Host, nullptr, 0.0, 0, 0.0};
    double openedAt = 0.0;     // seconds, steady clock
    double openedCpuAt = 0.0;  // seconds, the calling thread's processor time
    // The render targets drawn into since the frame began, by their GL texture.
    std::vector<std::pair<unsigned, const void*>> frameTargets;

    // Readback: the ring's depth (0: off), the number the next Present gets, the numbers
    // FlushReadback made due (those below), and the device whose ring holds the frames.
    unsigned readbackDepth = 0;
    uint64_t nextFrameIndex = 0;
    uint64_t flushedBelow = 0;
    Device* readbackDevice = nullptr;

    // The last presented back buffer while capture is on; storage is reused.
    std::vector<uint8_t> frame;
    UINT frameWidth = 0;
    UINT frameHeight = 0;
    bool frameReady = false;

    static Controls& Get();

    // Frame timing: ends the open part now (the caller has finished the GL work) and
    // opens `next`. The first part since timing began has no start and is not recorded.
    void EndPart(FramePart next, const void* target);
    // While passes are timed: `target` (whose texture is `texture`) is drawn into now, and
    // the open part samples `texture`.
    void NoteTarget(unsigned texture, const void* target);
    void NoteSampled(unsigned texture);
    // Adds to the open part's count while passes are timed.
    void CountTriangles(uint64_t triangles)
    {
        if (timing == FrameTiming::Passes)
            open.triangles += triangles;
    }
};

}  // namespace lg
