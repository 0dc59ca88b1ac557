// The interactive run: the plug-in in a window, fed once per frame by a sound source,
// with the media-player keys, F1 for the settings and F11 for full screen.
#pragma once

#include "host/audio/SoundSource.h"

#include <cstdint>
#include <string>

namespace lumor {

class PluginHost;

// What takes part in a run from outside its window, such as the desktop's media
// controls: polled once per frame on the loop's thread, so whatever it does to the
// source or the window happens there.
class FrameHook {
public:
    virtual ~FrameHook() = default;
    // False ends the run, as the quit key does.
    virtual bool OnFrame(PluginHost& host) = 0;
};

// Starts the plug-in, runs until the user or the source ends it, stops the plug-in.
// Returns the process exit code.
int RunVisualization(PluginHost& host, SoundSource& source, FrameHook* hook = nullptr);

}  // namespace lumor
