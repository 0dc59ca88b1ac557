// The process-wide switches of the two platforms (GfxHooks.h, OverlayHooks.h, WinHooks.h) as
// one value, so a run sets them in one place and puts them back in one place: take the
// ones in force, change what the run needs, and hold them with a SwitchScope for its length.
#pragma once

#include <lumor/GfxHooks.h>
#include <lumor/OverlayHooks.h>

#include <cstdint>
#include <optional>

namespace lg {

struct PlatformSwitches {
    // The windowing platform's: no display, and the hand-driven clock from this value
    // (none: the real clock).
    bool headless = false;
    std::optional<uint32_t> manualClock;

    // The drawing platform's; GfxHooks.h and OverlayHooks.h say what each does.
    CapsProfile capsProfile = CapsProfile::Real;
    int swapInterval = 1;
    bool presentToWindow = true;
    bool presentCapture = false;
    unsigned readbackDepth = 0;
    FrameTiming frameTiming = FrameTiming::Off;
    bool discard = false;
    bool discardOffscreen = false;
    int splitContexts = 0;
    OverlayCallback overlay;

    // The switches in force now.
    static PlatformSwitches Current();
};

// Sets the switches it is given for as long as it lives, then puts back those it found.
// Only a switch whose value changes is set, either way, so one a scope leaves as it is
// keeps its state: a readback ring its frames, frame timing its parts. A hand-driven clock
// left running keeps its time, never going back to the time a scope found. Scopes nest, on
// the thread that draws.
class SwitchScope {
public:
    explicit SwitchScope(const PlatformSwitches& switches);
    ~SwitchScope();
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    PlatformSwitches before_;
};

}  // namespace lg
