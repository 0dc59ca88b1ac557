// The switches of PlatformSwitches.h, read where each platform keeps them.
#include "Controls.h"
#include "Overlay.h"

#include <lumor/PlatformSwitches.h>
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

namespace lg {
namespace {

// Sets each switch of `to` that differs from `from`. Time runs on: leaving a scope puts
// back which clock runs, but a hand-driven clock that runs on keeps the time it was moved
// to, or a plug-in started again after a scope would see time go back.
void Change(const PlatformSwitches& from, const PlatformSwitches& to, bool leaving)
{
    if (to.headless != from.headless)
        lw::SetHeadless(to.headless);
    if (to.manualClock != from.manualClock &&
        !(leaving && to.manualClock.has_value() && from.manualClock.has_value())) {
        if (to.manualClock)
            lw::UseManualClock(*to.manualClock);
        else
            lw::UseRealClock();
    }
    if (to.capsProfile != from.capsProfile)
        SetCapsProfile(to.capsProfile);
    if (to.swapInterval != from.swapInterval)
        SetSwapInterval(to.swapInterval);
    if (to.presentToWindow != from.presentToWindow)
        SetPresentToWindow(to.presentToWindow);
    if (to.presentCapture != from.presentCapture)
        SetPresentCapture(to.presentCapture);
    if (to.readbackDepth != from.readbackDepth)
        SetReadback(to.readbackDepth);
    if (to.frameTiming != from.frameTiming)
        SetFrameTiming(to.frameTiming);
    if (to.discard != from.discard)
        SetDiscard(to.discard);
    if (to.discardOffscreen != from.discardOffscreen)
        SetDiscardOffscreen(to.discardOffscreen);
    if (to.splitContexts != from.splitContexts)
        SetSplitContexts(to.splitContexts);
    // A callback cannot be compared, and setting one changes nothing else.
    if (to.overlay || from.overlay)
        SetOverlay(to.overlay);
}

}  // namespace

PlatformSwitches PlatformSwitches::Current()
{
    const Controls& controls = Controls::Get();
    PlatformSwitches now;
    now.headless = lw::IsHeadless();
    if (lw::IsManualClock())
        now.manualClock = timeGetTime();
    now.capsProfile = controls.capsProfile;
    now.swapInterval = controls.swapInterval;
    now.presentToWindow = controls.presentToWindow;
    now.presentCapture = controls.presentCapture;
    now.readbackDepth = controls.readbackDepth;
    now.frameTiming = controls.timing;
    now.discard = controls.discard;
    now.discardOffscreen = controls.discardOffscreen;
    now.splitContexts = controls.splitContexts;
    now.overlay = Overlay::Get().Callback();
    return now;
}

SwitchScope::SwitchScope(const PlatformSwitches& switches) : before_(PlatformSwitches::Current())
{
    Change(before_, switches, false);
}

SwitchScope::~SwitchScope()
{
    Change(PlatformSwitches::Current(), before_, true);
}

}  // namespace lg
