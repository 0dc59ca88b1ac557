// The interactive run: the plug-in in a window, fed once per frame by a sound source,
// with the media-player keys, F1 for the settings and F11 for full screen.
#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>
#include <string>

namespace lumor {

class PluginHost;

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // The spectrum of what is heard now.
    virtual void Spectrum(uint8_t out[kSpectrumBands]) = 0;
    // Called once per frame before Spectrum; true ends the run (the playlist is over).
    virtual bool Finished() = 0;
    // The frame window's title.
    virtual std::string Title() const = 0;
    virtual void OnKey(int virtualKey) { (void)virtualKey; }
    virtual void OnDrop(const std::string& path) { (void)path; }
};

// Starts the plug-in, runs until the user or the source ends it, stops the plug-in.
// Returns the process exit code.
int RunVisualization(PluginHost& host, SoundSource& source);

}  // namespace lumor
