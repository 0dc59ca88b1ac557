#include "host/screen/OnScreenDisplay.h"

#include <lumor/Win.h>

#include <algorithm>
#include <utility>

namespace lumor {
namespace {

// The key-down a character came with follows it in the same pass over the message queue;
// a quarter of a second is far more than that and far less than a person's next key.
constexpr double kCharKeySeconds = 0.25;

bool IsModifier(int key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return true;
    default: return false;
    }
}

}  // namespace

OnScreenDisplay::OnScreenDisplay(Clock clock) : clock_(std::move(clock)) {}

double OnScreenDisplay::TrackUntil() const
{
    // A change the help hid shows once the help has gone, for its full time.
    return trackPending_ ? std::max(trackUntil_, helpUntil_ + kTrackSeconds) : trackUntil_;
}

void OnScreenDisplay::Settle(double now)
{
    if (trackPending_ && now >= helpUntil_) {
        trackUntil_ = TrackUntil();
        trackPending_ = false;
    }
}

void OnScreenDisplay::ShowHelp(double seconds)
{
    const double now = clock_();
    Settle(now);
    helpUntil_ = now + seconds;
    trackUntil_ = std::min(trackUntil_, now);  // the help takes the band
}

void OnScreenDisplay::HideHelp()
{
    const double now = clock_();
    Settle(now);
    if (helpUntil_ > now)
        helpUntil_ = now;
}

void OnScreenDisplay::ShowTrack()
{
    const double now = clock_();
    helpUntil_ = std::min(helpUntil_, now);
    trackPending_ = false;
    trackUntil_ = now + kTrackSeconds;
}

void OnScreenDisplay::ShowNotice(std::string text, double seconds)
{
    notice_ = std::move(text);
    noticeUntil_ = clock_() + seconds;
}

void OnScreenDisplay::ToggleHelp()
{
    if (Visible() == Panel::kHelp)
        HideHelp();
    else
        ShowHelp();
}

bool OnScreenDisplay::OnKey(int virtualKey)
{
    if (IsModifier(virtualKey))
        return false;
    if (clock_() < charKeyUntil_) {
        charKeyUntil_ = -1;
        return true;
    }
    switch (virtualKey) {
    case 'H': ToggleHelp(); return true;
    case 'I':
        volumeChanged_ = false;
        ShowTrack();
        return true;
    default: HideHelp(); return false;
    }
}

void OnScreenDisplay::OnChar(unsigned character)
{
    if (character != '?')
        return;
    ToggleHelp();
    charKeyUntil_ = clock_() + kCharKeySeconds;
}

void OnScreenDisplay::OnTransport(const TransportState& state)
{
    // The first state is the first track starting, or capture opening its device.
    if (!last_ || state.changes != last_->changes) {
        volumeChanged_ =
            last_ && (state.volumePercent != last_->volumePercent || state.muted != last_->muted);
        const double now = clock_();
        Settle(now);
        if (helpUntil_ > now)
            trackPending_ = true;
        else
            trackUntil_ = now + kTrackSeconds;
    }
    last_ = state;
}

OnScreenDisplay::Panel OnScreenDisplay::Visible() const
{
    const double now = clock_();
    if (now < helpUntil_)
        return Panel::kHelp;
    if (now < noticeUntil_)
        return Panel::kNotice;
    // With nothing to play, the band says how to give it something, until it is given.
    if (last_ && last_->waiting)
        return Panel::kTrack;
    return now < TrackUntil() ? Panel::kTrack : Panel::kNone;
}

}  // namespace lumor
