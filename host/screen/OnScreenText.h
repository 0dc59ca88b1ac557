// The words the overlay shows: the track's time and marks, and the keys help. Kept apart
// from the drawing so the text can be checked without a device.
#pragma once

#include "host/audio/SoundSource.h"

#include <string>
#include <vector>

namespace lumor {

// "1:23", or "1:02:03" from an hour on; `withHours` gives "0:01:23" for a position shown
// beside a length past an hour. Negative and non-finite times read as 0.
std::string FormatClock(double seconds, bool withHours = false);

// "1:23 / 4:56"; the position alone when the length is not known.
std::string TimeText(const TransportState& state);

// The marks after the time: pause, volume (when `showVolume`, or whenever it is not at
// full or is muted), shuffle and repeat; empty for none.
std::string MarksText(const TransportState& state, bool showVolume);

struct KeyHelpEntry {
    std::string keys;
    std::string action;
};

// The keys help in reading order. `live` leaves out the transport keys, which capture has
// no use for; `fullScreenQuits` adds the keys the plug-in quits on in its full-screen
// setting.
std::vector<KeyHelpEntry> KeysHelp(bool live, bool fullScreenQuits);

}  // namespace lumor
