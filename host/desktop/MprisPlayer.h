// lumor as a media player on the session bus: the desktop's media controls, playerctl
// and the like see its track and drive its transport. The bus is served on a thread of
// its own that never touches the player: it answers from the state the loop last
// published and queues what it is asked for, which the loop takes and does as keys do.
#pragma once

#include "host/desktop/BusThread.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumor {

struct MprisTrack {
    std::string id;  // an object path; empty when no track is loaded
    std::string title;
    std::string artist;
    std::string album;
    std::string url;       // file:// with the path percent-encoded; empty for no file
    int64_t lengthUs = 0;  // 0 when not known
    bool operator==(const MprisTrack&) const = default;
};

struct MprisState {
    enum class Status { kStopped, kPlaying, kPaused };
    Status status = Status::kStopped;
    MprisTrack track;
    double volume = 1.0;  // what is heard: 0 while muted
    bool shuffle = false;
    bool repeat = false;  // the list starts again after its last track
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool operator==(const MprisState&) const = default;
};

// The player properties that differ between two states, by their names on the bus.
std::vector<const char*> ChangedProperties(const MprisState& before, const MprisState& after);

// What a client asked for, in the order asked.
struct MprisRequest {
    enum class Kind {
        kNext,
        kPrevious,
        kPlay,
        kPause,
        kPlayPause,
        kStop,
        kSeekBy,       // microseconds
        kSetPosition,  // microseconds, for trackId
        kSetVolume,    // volume
        kSetShuffle,   // on
        kSetRepeat,    // on
        kRaise,
        kQuit,
    };
    Kind kind = Kind::kPlay;
    int64_t microseconds = 0;
    double volume = 0;
    bool on = false;
    std::string trackId;
};

class MprisPlayer {
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.lumor";
    // Requests beyond this many between two frames are refused: a flood does not grow.
    static constexpr size_t kMaxPendingRequests = 64;

    MprisPlayer() : bus_("MPRIS") {}
    ~MprisPlayer() { bus_.Stop(); }
    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    // Joins the session bus, where there is one, as `state`. Under kBusName, or, when
    // another lumor holds that, under kBusName.instance<pid>.
    void Start(const MprisState& state, double positionSeconds);
    // The loop's state after each frame; `seeked` when the position jumped.
    void Publish(const MprisState& state, double positionSeconds, bool seeked);
    // What the clients asked for since the last call.
    std::vector<MprisRequest> TakeRequests();

private:
    struct Bus;
    friend struct Bus;

    // Queued for the loop; false when the queue is full.
    bool Ask(MprisRequest request);
    int64_t PositionUs() const;

    BusThread bus_;
    mutable std::mutex mutex_;
    // Published by the loop (under mutex_):
    MprisState state_;
    double positionSeconds_ = 0;
    double positionAt_ = 0;  // steady seconds when it was
    bool seekPending_ = false;
    std::vector<MprisRequest> requests_;
    // The bus thread's own: what the last change signal told, the name asked for.
    MprisState told_;
    std::string busName_;
};

}  // namespace lumor
