// What the top band shows while the visualization plays, and for how long: the keys help
// or the track panel, from keys and from the player's changes. The clock is injected, so
// the timing is checked without waiting.
#pragma once

#include "host/audio/SoundSource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumor {

class OnScreenDisplay {
public:
    static constexpr double kHelpSeconds = 8.0;
    static constexpr double kFirstStartHelpSeconds = 4.0;
    static constexpr double kTrackSeconds = 3.0;
    static constexpr double kNoticeSeconds = 2.0;

    // The help goes before a notice, a notice before the track panel it covers.
    enum class Panel { kNone, kHelp, kTrack, kNotice };

    // Seconds on any steady clock.
    using Clock = std::function<double()>;
    explicit OnScreenDisplay(Clock clock);

    void ShowHelp(double seconds = kHelpSeconds);
    void ShowTrack();
    void HideHelp();
    // One line, such as the shape just chosen, for `seconds`; it replaces the last one.
    void ShowNotice(std::string text, double seconds = kNoticeSeconds);

    // A key going down (a virtual-key code). True when the key was the display's own and
    // must not reach the player; any other key still hides the help. Modifiers alone
    // hide nothing, so Shift on its way to '?' does not.
    bool OnKey(int virtualKey);
    // A typed character: '?' shows or hides the help, whatever key the layout puts it on.
    void OnChar(unsigned character);
    // Once per frame: a change the player counts (track, pause, seek, volume) shows the
    // track panel, and a player waiting for files keeps it up.
    void OnTransport(const TransportState& state);

    Panel Visible() const;
    // Whether the track panel names the volume: it was the volume that changed.
    bool VolumeChanged() const { return volumeChanged_; }
    const std::string& Notice() const { return notice_; }

private:
    void ToggleHelp();
    double TrackUntil() const;
    // Makes a change the help hid due once the help has gone.
    void Settle(double now);

    Clock clock_;
    double helpUntil_ = 0;
    double trackUntil_ = 0;
    // A change while the help shows waits for the help to go.
    bool trackPending_ = false;
    bool volumeChanged_ = false;
    std::string notice_;
    double noticeUntil_ = 0;
    // The key-down that typed '?' arrives after its character; it is the same key press.
    double charKeyUntil_ = -1;
    std::optional<TransportState> last_;
};

}  // namespace lumor
