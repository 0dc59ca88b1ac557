// The interactive run: the plug-in in a window, fed once per frame by a sound source,
// with the media-player keys, F1 for the settings and F11 for full screen, and the
// viewer's own keys: shapes, sensitivity, the frame rate and a picture of the screen.
#pragma once

#include "host/audio/SoundSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

class HostOptions;
class PluginHost;
class PrivatePlugin;

// The choices play and capture share beyond the sound.
struct VisualizationOptions {
    std::optional<int> shape;      // --shape: for this run
    double cycleSeconds = 0;       // --cycle: a new shape this often; 0 keeps it
    std::optional<double> gainDb;  // --gain: for this run; else the kept sensitivity
    // For the bench: how much later each picture shows than its sound is heard, in
    // seconds, from its spectrum taken to its Present, less the sound's hold-back then.
    std::vector<double>* syncOffsets = nullptr;
};

// Reads --shape, --cycle or --gain into `out`; true when the argument was one of them.
bool ReadVisualizationOption(HostOptions& options, VisualizationOptions& out);
// Their lines for a command's --help, a literal so that each help text is one constant.
#define LUMOR_VISUALIZATION_OPTIONS_HELP                                                           \
    "  --shape NAME     the shape for this run: sphere, dense-sphere, chamfer-plane,\n"            \
    "                   chamfer-box, chamfer-city, plane, box or city\n"                           \
    "  --cycle SECONDS  a random other shape every SECONDS, on the next loud beat\n"               \
    "                   (at most 5 s later)\n"                                                     \
    "  --gain DB        the sensitivity for this run, -12 to 12 dB (default: the kept\n"           \
    "                   one)\n"

// Loads the plug-in at `pluginPath` into `host` through `copy`, a private copy whose
// settings file starts as the user's with `overrides` (and --shape) written in, so that
// what the run changes never reaches the user's file.
bool LoadPrivatePlugin(const std::string& pluginPath,
                       const std::vector<std::pair<const char*, int>>& overrides,
                       const VisualizationOptions& options, PrivatePlugin& copy, PluginHost& host,
                       std::string& error);

// The player's key a media key stands for (play/pause is space, next is b, ...); any
// other key as it is.
int PlayerKeyFor(int virtualKey);

// What takes part in a run from outside its window, such as the desktop's media
// controls: polled once per frame on the loop's thread, so whatever it does to the
// source or the window happens there.
class FrameHook {
public:
    virtual ~FrameHook() = default;
    // False ends the run, as the quit key does.
    virtual bool OnFrame(PluginHost& host) = 0;
};

// When play draws with workers (PlayWorkerCount), holds the sound of `source` back by
// what they are expected to take, for the run `copy` is of: before the sound starts, so
// that it starts held back.
void HoldBackForPlayWorkers(SoundSource& source, const PrivatePlugin& copy);

// Starts the plug-in, runs until the user or the source ends it, stops the plug-in.
// `copy` is the private copy `host` runs from; `hook`, when given, is polled once per
// frame. Returns the process exit code.
int RunVisualization(PluginHost& host, SoundSource& source, PrivatePlugin& copy,
                     const VisualizationOptions& options = {}, FrameHook* hook = nullptr);

}  // namespace lumor
