/*
 * Turns playback state into the short strings and the key list shown over the picture, without
 * drawing or keeping anything itself. TimeText calls FormatClock for the position and again for
 * the length, having first settled one format for both, while MarksText and KeysHelp work on their
 * own. An empty string means there is nothing to show.
 */
#include "host/screen/OnScreenText.h"

#include <cmath>
#include <cstdio>

namespace lumor {

std::string FormatClock(double seconds, bool withHours)
{
    // Whole seconds, as players count them: 59.9 s is still 0:59.
    const long long whole =
        std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    const long long hours = whole / 3600;
    // Groups as (whole / 60) % 60: 3723 s is 62 minutes in all, which leaves 2 beside the 1 hour,
    // so the text is 1:02:03.
    const long long minutes = whole / 60 % 60;
    const long long secs = whole % 60;
    char text[40];
    if (hours > 0 || withHours)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    return text;
}

std::string TimeText(const TransportState& state)
{
    if (state.live)
        return "live";
    // Tested after `live`, so a live source that is also waiting still reads "live".
    if (state.waiting)
        return "";
    // A length below one second counts as unknown, since 0.4 s would otherwise read as " / 0:00".
    const bool known = std::isfinite(state.lengthSeconds) && state.lengthSeconds >= 1.0;
    // Both sides in one format, so the position does not change width past an hour.
    const bool hours = (known && state.lengthSeconds >= 3600.0) || state.positionSeconds >= 3600.0;
    std::string text = FormatClock(state.positionSeconds, hours);
    if (known)
        text += " / " + FormatClock(state.lengthSeconds, hours);
    return text;
}

std::string MarksText(const TransportState& state, bool showVolume)
{
    std::string marks;
    auto add = [&](const std::string& mark) {
        // The gap goes in only between marks, so the first one starts flush whichever it is.
        if (!marks.empty())
            marks += "   ";
        marks += mark;
    };
    // Stopped wins when both flags are set, so the two marks are not shown together.
    if (state.stopped)
        add("stopped");
    else if (state.paused)
        add("\u25AE\u25AE paused");
    // Muted replaces the number, even when `showVolume` is set.
    if (state.muted)
        add("muted");
    else if (showVolume || state.volumePercent < 100)
        add("volume " + std::to_string(state.volumePercent) + "%");
    if (state.shuffle)
        add("shuffle");
    if (state.repeat)
        add("repeat");
    return marks;
}

std::vector<KeyHelpEntry> KeysHelp(bool live, bool fullScreenQuits)
{
    std::vector<KeyHelpEntry> keys;
    if (!live) {
        keys.insert(keys.end(), {
                                    {"z / b", "previous / next"},
                                    {"x", "play from the start"},
                                    {"c, space", "pause"},
                                    {"v", "stop"},
                                    {"\u2190 / \u2192", "seek 5 s"},
                                    {"\u2191 / \u2193, wheel", "volume"},
                                    {"m", "mute"},
                                    {"s", "shuffle"},
                                    {"r", "repeat"},
                                });
    }
    // Added in both cases, after the transport keys if there are any: 9 entries when live, 18
    // otherwise.
    keys.insert(keys.end(), {
                                {"1 – 8, n / p", "shape"},
                                {"[ / ]", "sensitivity"},
                                {"f", "frame rate"},
                                {"F12", "save the picture"},
                                {"i", live ? "track or device" : "track and time"},
                                {"h, ?", "these keys"},
                                {"F1", "settings"},
                                {"F11, double-click", "full screen"},
                                {fullScreenQuits ? "Esc, Tab, Ctrl, Alt" : "Esc", "quit"},
                            });
    return keys;
}

}  // namespace lumor
