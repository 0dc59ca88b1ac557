// Process-wide switches of the drawing platform, set through GfxHooks.h.
#pragma once

#include <lumor/GfxHooks.h>

#include <cstdint>
#include <vector>

namespace lg {

struct Controls {
    CapsProfile capsProfile = CapsProfile::Real;
    HRESULT createFailure = 0;
    int swapInterval = 1;
    bool presentCapture = false;

    // The last presented back buffer while capture is on; storage is reused.
    std::vector<uint8_t> frame;
    UINT frameWidth = 0;
    UINT frameHeight = 0;
    bool frameReady = false;

    static Controls& Get();
};

}  // namespace lg
