// The playlist as the desktop's media controls see it. Polled each frame by the loop, it
// does what clients asked through the actions the keys use, then publishes the
// playlist's state to the bus.
#pragma once

#include "host/media/TrackInfo.h"
#include "host/play/VisualizationLoop.h"
#include "host/desktop/MprisPlayer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumor {

class Playlist;

// "file://" and the absolute path, each byte but the unreserved ones and '/' escaped.
std::string FileUrl(const std::string& path);

class MprisPlaylist : public FrameHook {
public:
    // `keepVolume` gets a volume a client set, as the volume listener gets the keys'.
    MprisPlaylist(Playlist& playlist, std::function<void(int)> keepVolume);

    // Offers the playlist, which has started, on the session bus, if there is one.
    void Start();
    bool OnFrame(PluginHost& host) override;

private:
    void Do(const MprisRequest& request, const MprisState& state, PluginHost& host);
    MprisState State();

    Playlist& playlist_;
    std::function<void(int)> keepVolume_;
    MprisPlayer player_;
    bool quit_ = false;
    bool volumeSet_ = false;  // by a client since the last frame
    // The current track's tags, read again only when the track changes.
    size_t taggedTrack_ = SIZE_MAX;
    MprisTrack track_;
    // Where the last frame was, to tell a jump (a seek key) from playing on.
    uint64_t lastChanges_ = 0;
    size_t lastTrack_ = SIZE_MAX;
    double lastPosition_ = 0;
    double lastAt_ = 0;
    bool lastPlaying_ = false;
};

}  // namespace lumor
