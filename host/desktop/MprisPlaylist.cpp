#include "host/desktop/MprisPlaylist.h"

#include "host/playlist/Playlist.h"
#include "host/plugin/PluginHost.h"
#include "host/desktop/TagText.h"

#include <lumor/Win.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>

namespace lumor {
namespace {

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A jump of the position this far from where playing on would have put it is a seek.
constexpr double kSeekJumpSeconds = 0.5;

}  // namespace

std::string FileUrl(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string full = (ec ? std::filesystem::path(path) : absolute).lexically_normal();
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : full) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' ||
                                c == '_' || c == '~';
        if (unreserved) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

MprisPlaylist::MprisPlaylist(Playlist& playlist, std::function<void(int)> keepVolume)
    : playlist_(playlist), keepVolume_(std::move(keepVolume))
{}

MprisState MprisPlaylist::State()
{
    const TransportState transport = playlist_.Transport();
    const std::vector<size_t>& order = playlist_.Order();
    MprisState state;
    state.volume = transport.muted ? 0.0 : transport.volumePercent / 100.0;
    state.shuffle = transport.shuffle;
    state.repeat = transport.repeat;
    if (order.empty())
        return state;

    const size_t current = playlist_.Current();
    if (current != taggedTrack_) {
        const Track& track = playlist_.Tracks()[current];
        taggedTrack_ = current;
        track_ = {};
        track_.id = "/org/lumor/track/" + std::to_string(current);
        if (track.stream) {
            track_.title = ShownTag(track.title);
        } else {
            // The tags as the playlist read them when the track opened: a file is opened
            // once, by the player.
            const TrackTags& tags = playlist_.Tags();
            // What the track line shows when there is no title: the file's name.
            track_.title =
                ShownTag(tags.title.empty() ? std::filesystem::path(track.path).filename().string()
                                            : tags.title);
            track_.artist = ShownTag(tags.artist);
            track_.album = ShownTag(tags.album);
            track_.url = FileUrl(track.path);
        }
    }
    track_.lengthUs = static_cast<int64_t>(std::llround(transport.lengthSeconds * 1e6));
    state.track = track_;

    state.status = transport.stopped  ? MprisState::Status::kStopped
                   : transport.paused ? MprisState::Status::kPaused
                                      : MprisState::Status::kPlaying;
    const size_t at =
        static_cast<size_t>(std::find(order.begin(), order.end(), current) - order.begin());
    state.canGoNext = at + 1 < order.size() || transport.repeat;
    state.canGoPrevious = at > 0;
    state.canPlay = state.canPause = true;
    state.canSeek = transport.lengthSeconds > 0;
    return state;
}

void MprisPlaylist::Start()
{
    const MprisState state = State();
    const TransportState transport = playlist_.Transport();
    lastChanges_ = transport.changes;
    lastTrack_ = playlist_.Current();
    lastPosition_ = transport.positionSeconds;
    lastAt_ = SteadySeconds();
    lastPlaying_ = state.status == MprisState::Status::kPlaying;
    player_.Start(state, transport.positionSeconds);
}

void MprisPlaylist::Do(const MprisRequest& request, const MprisState& state, PluginHost& host)
{
    using Kind = MprisRequest::Kind;
    const bool playing = state.status == MprisState::Status::kPlaying;
    switch (request.kind) {
    // What the Can* properties said cannot be done does nothing, as clients are promised;
    // the keys may do more (z restarts the first track).
    case Kind::kNext:
        if (state.canGoNext)
            playlist_.Next();
        break;
    case Kind::kPrevious:
        if (state.canGoPrevious)
            playlist_.Previous();
        break;
    case Kind::kPlay:
        // The play key restarts a playing track; a client's Play leaves it be.
        if (!playing)
            playlist_.Play();
        break;
    case Kind::kPause:
        if (playing)
            playlist_.TogglePause();
        break;
    case Kind::kPlayPause: playlist_.TogglePause(); break;
    case Kind::kStop: playlist_.Stop(); break;
    case Kind::kSeekBy: playlist_.Seek(request.microseconds / 1e6); break;
    case Kind::kSetPosition: {
        // A position for a track no longer playing, or off the track, is ignored.
        const int64_t length = state.track.lengthUs;
        if (request.trackId != state.track.id || request.microseconds < 0 ||
            (length > 0 && request.microseconds > length))
            break;
        playlist_.Seek(request.microseconds / 1e6 - playlist_.Transport().positionSeconds);
        break;
    }
    case Kind::kSetVolume: {
        const int percent = static_cast<int>(std::lround(request.volume * 100));
        playlist_.SetVolume(percent);
        if (playlist_.Muted())
            playlist_.ToggleMute();  // a volume set is meant to be heard, as with the keys
        volumeSet_ = true;
        break;
    }
    case Kind::kSetShuffle: playlist_.SetShuffle(request.on); break;
    case Kind::kSetRepeat: playlist_.SetRepeat(request.on); break;
    case Kind::kRaise:
        if (HWND frame = host.FrameWindow())
            SetForegroundWindow(frame);
        break;
    case Kind::kQuit: quit_ = true; break;
    }
}

bool MprisPlaylist::OnFrame(PluginHost& host)
{
    bool seeked = false;
    for (const MprisRequest& request : player_.TakeRequests()) {
        Do(request, State(), host);
        seeked = seeked || request.kind == MprisRequest::Kind::kSeekBy ||
                 request.kind == MprisRequest::Kind::kSetPosition;
    }
    // Kept once a frame, however many a client sends in it.
    if (std::exchange(volumeSet_, false) && keepVolume_)
        keepVolume_(playlist_.Volume());
    const MprisState state = State();
    const TransportState transport = playlist_.Transport();
    const double now = SteadySeconds();
    const size_t track = playlist_.Current();
    // A seek by key, or a restart, moves the position off where the track would be.
    if (transport.changes != lastChanges_ && track == lastTrack_) {
        const double expected = lastPosition_ + (lastPlaying_ ? now - lastAt_ : 0.0);
        seeked = seeked || std::abs(transport.positionSeconds - expected) > kSeekJumpSeconds;
    }
    if (track != lastTrack_)
        seeked = false;  // a new track is told by its metadata
    lastChanges_ = transport.changes;
    lastTrack_ = track;
    lastPosition_ = transport.positionSeconds;
    lastAt_ = now;
    lastPlaying_ = state.status == MprisState::Status::kPlaying;
    player_.Publish(state, transport.positionSeconds, seeked);
    return !quit_;
}

}  // namespace lumor
