// The interactive run: the plug-in in a window, fed once per frame by a sound source,
// with the media-player keys, F1 for the settings and F11 for full screen.
#pragma once

#include "host/audio/SoundSource.h"

#include <cstdint>
#include <string>

namespace lumor {

class PluginHost;

// Starts the plug-in, runs until the user or the source ends it, stops the plug-in.
// Returns the process exit code.
int RunVisualization(PluginHost& host, SoundSource& source);

}  // namespace lumor
