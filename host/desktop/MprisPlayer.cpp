/*
 * Offers the player to the desktop over D-Bus as an MPRIS object and carries traffic both ways
 * between the playing loop and the bus thread. Outward, Publish() stores the state and wakes the
 * bus thread, where Tell() compares it with what was last told and signals the difference. Inward,
 * the bus handlers queue requests with Ask(), to be collected with TakeRequests(). The state, the
 * position, the pending seek and the requests are shared under mutex_; told_ and busName_ belong
 * to the bus thread once Start() has launched it.
 */
#include "host/desktop/MprisPlayer.h"

#include "host/desktop/SdBus.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace lumor {
namespace {

// Seconds from an arbitrary start: only differences mean anything. The steady clock is used so
// that setting the system's time does not move the song's position.
double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Returns the D-Bus names of the properties that differ, empty when none does. The pointers are to
// string literals, so they stay valid after the call. The position is left out on purpose: clients
// ask for it, and jumps have a signal of their own.
std::vector<const char*> ChangedProperties(const MprisState& before, const MprisState& after)
{
    std::vector<const char*> names;
    auto check = [&](bool differs, const char* name) {
        if (differs)
            names.push_back(name);
    };
    check(before.status != after.status, "PlaybackStatus");
    check(before.repeat != after.repeat, "LoopStatus");
    check(before.shuffle != after.shuffle, "Shuffle");
    check(before.track != after.track, "Metadata");
    check(before.volume != after.volume, "Volume");
    check(before.canGoNext != after.canGoNext, "CanGoNext");
    check(before.canGoPrevious != after.canGoPrevious, "CanGoPrevious");
    check(before.canPlay != after.canPlay, "CanPlay");
    check(before.canPause != after.canPause, "CanPause");
    check(before.canSeek != after.canSeek, "CanSeek");
    return names;
}

// Called from the bus handlers. A full queue refuses the request and does not wait, so a flood of
// calls can neither grow memory without limit nor block the bus thread; the handlers turn false
// into an error for the client.
bool MprisPlayer::Ask(MprisRequest request)
{
    const std::lock_guard lock(mutex_);
    if (requests_.size() >= kMaxPendingRequests)
        return false;
    requests_.push_back(std::move(request));
    return true;
}

std::vector<MprisRequest> MprisPlayer::TakeRequests()
{
    const std::lock_guard lock(mutex_);
    // Takes the whole queue in one swap and leaves it empty, in the order asked, so the lock is
    // not held while the requests are carried out.
    return std::exchange(requests_, {});
}

// Works the position out from the last published one. Published at 12.0 s while playing and asked
// 0.25 s later, it gives 12250000; paused or stopped, it stays at 12000000.
int64_t MprisPlayer::PositionUs() const
{
    const std::lock_guard lock(mutex_);
    double seconds = positionSeconds_;
    // Between frames the track goes on; a client asking then hears where it is now.
    if (state_.status == MprisState::Status::kPlaying)
        seconds += SteadySeconds() - positionAt_;
    // Without this the estimate would run past the end when the next Publish() is late. A length
    // of 0 is unknown and sets no cap.
    if (state_.track.lengthUs > 0)
        seconds = std::min(seconds, state_.track.lengthUs / 1e6);
    return static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * 1e6));
}

// Stores the state at the time of the call. A position that merely moved on does not wake the bus
// thread, so this can be called for each frame without causing bus traffic.
void MprisPlayer::Publish(const MprisState& state, double positionSeconds, bool seeked)
{
    bool changed = false;
    {
        const std::lock_guard lock(mutex_);
        // Compared before state_ is overwritten in the next line.
        changed = !(state == state_) || seeked;
        state_ = state;
        positionSeconds_ = positionSeconds;
        positionAt_ = SteadySeconds();
        // Kept set until Tell() takes it: a later Publish() without a seek must not wipe out one
        // not yet told. Several seeks in between become one signal.
        seekPending_ = seekPending_ || seeked;
    }
    // Outside the lock, so the thread being woken does not run straight into a held mutex.
    if (changed)
        bus_.Wake();
}

#ifdef LUMOR_HAVE_SDBUS

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The object path MPRIS reserves for "no track"; a track id may not be empty on the bus, as its
// type is an object path.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

const SdBusApi& Api()
{
    return *LoadSdBus();  // the bus thread runs only once it loaded
}

// The words are fixed by MPRIS, so they must not be translated or reworded.
const char* StatusName(MprisState::Status status)
{
    switch (status) {
    case MprisState::Status::kPlaying: return "Playing";
    case MprisState::Status::kPaused: return "Paused";
    case MprisState::Status::kStopped: break;
    }
    return "Stopped";
}

// Writes the track as an array of key and variant pairs. An empty id means there is no track, and
// then only the NoTrack id is written; otherwise fields that are empty or unknown are left out,
// not sent blank. Returns a negative error as sd-bus does.
int AppendMetadata(sd_bus_message* reply, const MprisTrack& track)
{
    const SdBusApi& api = Api();
    int r = api.sd_bus_message_open_container(reply, 'a', "{sv}");
    // Each entry is skipped once one has failed, so `r` keeps the first error and the calls below
    // need no tests of their own.
    auto entry = [&](const char* key, const char* type, auto&&... values) {
        if (r < 0)
            return;
        r = api.sd_bus_message_append(reply, "{sv}", key, type, values...);
    };
    entry("mpris:trackid", "o", track.id.empty() ? kNoTrack : track.id.c_str());
    if (!track.id.empty()) {
        if (!track.title.empty())
            entry("xesam:title", "s", track.title.c_str());
        // The artist is a list of strings in MPRIS, hence the count of 1 before the one name.
        if (!track.artist.empty())
            entry("xesam:artist", "as", 1, track.artist.c_str());
        if (!track.album.empty())
            entry("xesam:album", "s", track.album.c_str());
        // The cast matters: the values go through C varargs, where "x" reads exactly 64 bits.
        if (track.lengthUs > 0)
            entry("mpris:length", "x", static_cast<int64_t>(track.lengthUs));
        if (!track.url.empty())
            entry("xesam:url", "s", track.url.c_str());
    }
    return r < 0 ? r : api.sd_bus_message_close_container(reply);
}

}  // namespace

// The bus side: every function here runs on the bus thread.
struct MprisPlayer::Bus {
    // `userdata` is the player that Start() registered with both tables, and that RequestName()
    // passes for its reply.
    static MprisPlayer& Of(void* userdata) { return *static_cast<MprisPlayer*>(userdata); }

    // One getter for the whole root interface, chosen by property name. A property added to
    // RootTable() needs a branch before the last return, or it is answered with an empty list of
    // strings, whatever its type.
    static int GetRoot(sd_bus*, const char*, const char*, const char* property,
                       sd_bus_message* reply, void*, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        const std::string_view name = property;
        if (name == "CanQuit" || name == "CanRaise")
            return api.sd_bus_message_append(reply, "b", 1);
        if (name == "HasTrackList")
            return api.sd_bus_message_append(reply, "b", 0);
        if (name == "Identity")
            return api.sd_bus_message_append(reply, "s", "Lumor");
        if (name == "DesktopEntry")
            return api.sd_bus_message_append(reply, "s", "lumor");
        // SupportedUriSchemes, SupportedMimeTypes: it opens nothing it is sent.
        return api.sd_bus_message_append(reply, "as", 0);
    }

    // Answers from told_, not from state_, so a client that asks gets the same values the last
    // signal announced. The library also calls this to fill in the change signal that Tell()
    // sends. Position is the exception and is worked out at the moment of asking.
    static int GetPlayer(sd_bus*, const char*, const char*, const char* property,
                         sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        MprisPlayer& self = Of(userdata);
        const MprisState& told = self.told_;
        const std::string_view name = property;
        if (name == "Position")
            return api.sd_bus_message_append(reply, "x", self.PositionUs());
        if (name == "PlaybackStatus")
            return api.sd_bus_message_append(reply, "s", StatusName(told.status));
        // Repeat covers the whole list, so the MPRIS value "Track" is never reported.
        if (name == "LoopStatus")
            return api.sd_bus_message_append(reply, "s", told.repeat ? "Playlist" : "None");
        if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")
            return api.sd_bus_message_append(reply, "d", 1.0);
        if (name == "Volume")
            return api.sd_bus_message_append(reply, "d", told.volume);
        if (name == "Metadata")
            return AppendMetadata(reply, told.track);
        // The remaining properties are all booleans. The last comparison makes CanControl true;
        // any other name that reached it would give false.
        const bool flag = name == "Shuffle"         ? told.shuffle
                          : name == "CanGoNext"     ? told.canGoNext
                          : name == "CanGoPrevious" ? told.canGoPrevious
                          : name == "CanPlay"       ? told.canPlay
                          : name == "CanPause"      ? told.canPause
                          : name == "CanSeek"       ? told.canSeek
                                                    : name == "CanControl";
        return api.sd_bus_message_append(reply, "b", flag ? 1 : 0);
    }

    // sd_bus_error_set() fills in the error and returns a negative number, so callers can return
    // this result as it is.
    static int Refuse(sd_bus_error* error)
    {
        return Api().sd_bus_error_set(error, "org.freedesktop.DBus.Error.LimitsExceeded",
                                      "too many requests at once");
    }

    // Checks the new value and queues it; told_ is not touched. The property changes for clients
    // only after the loop has acted and published, so a request that has no effect is never
    // announced.
    static int SetPlayer(sd_bus*, const char*, const char*, const char* property,
                         sd_bus_message* value, void* userdata, sd_bus_error* error)
    {
        const SdBusApi& api = Api();
        MprisPlayer& self = Of(userdata);
        const std::string_view name = property;
        MprisRequest request;
        int r = 0;
        if (name == "Volume") {
            double volume = 0;
            if ((r = api.sd_bus_message_read(value, "d", &volume)) < 0)
                return r;
            // Tested before the clamp, because NaN passes through std::clamp unchanged. Finite
            // values are brought into range: 1.5 becomes 1.0 and -0.2 becomes 0.0.
            if (!std::isfinite(volume))
                return api.sd_bus_error_set(error, "org.freedesktop.DBus.Error.InvalidArgs",
                                            "the volume is not a number");
            request.kind = MprisRequest::Kind::kSetVolume;
            request.volume = std::clamp(volume, 0.0, 1.0);
        } else if (name == "Shuffle") {
            // An int, not a bool: sd-bus writes an int for "b", which would overrun a bool.
            int on = 0;
            if ((r = api.sd_bus_message_read(value, "b", &on)) < 0)
                return r;
            request.kind = MprisRequest::Kind::kSetShuffle;
            request.on = on != 0;
        } else if (name == "LoopStatus") {
            const char* status = nullptr;
            if ((r = api.sd_bus_message_read(value, "s", &status)) < 0)
                return r;
            const std::string_view text = status;
            // A valid MPRIS value that is not offered here gets NotSupported; a word MPRIS does
            // not know gets InvalidArgs below.
            if (text == "Track")
                return api.sd_bus_error_set(error, "org.freedesktop.DBus.Error.NotSupported",
                                            "lumor repeats the whole list or nothing");
            if (text != "None" && text != "Playlist")
                return api.sd_bus_error_set(error, "org.freedesktop.DBus.Error.InvalidArgs",
                                            "LoopStatus is None, Track or Playlist");
            request.kind = MprisRequest::Kind::kSetRepeat;
            request.on = text == "Playlist";
        } else {  // Rate
            double rate = 0;
            if ((r = api.sd_bus_message_read(value, "d", &rate)) < 0)
                return r;
            // Setting the rate it already has succeeds without a request; any other rate is
            // refused.
            if (rate == 1.0)
                return 0;
            return api.sd_bus_error_set(error, "org.freedesktop.DBus.Error.NotSupported",
                                        "lumor plays at one rate");
        }
        return self.Ask(std::move(request)) ? 0 : Refuse(error);
    }

    // The methods that take nothing: which one, by the member called.
    static int Call(sd_bus_message* message, void* userdata, sd_bus_error* error,
                    MprisRequest request)
    {
        // The reply goes out once the request is queued, not once it is carried out; the client
        // learns the effect from the property changes.
        if (!Of(userdata).Ask(std::move(request)))
            return Refuse(error);
        return Api().sd_bus_reply_method_return(message, nullptr);
    }

    // One function is made for each kind, because the table holds plain function pointers and
    // `userdata` is already taken by the player.
    template <MprisRequest::Kind kind>
    static int Simple(sd_bus_message* message, void* userdata, sd_bus_error* error)
    {
        MprisRequest request;
        request.kind = kind;
        return Call(message, userdata, error, std::move(request));
    }

    // The offset is signed and relative to the current position, in microseconds: -5000000 asks
    // for five seconds back. A failed read returns its negative error, which the library sends to
    // the client.
    static int Seek(sd_bus_message* message, void* userdata, sd_bus_error* error)
    {
        MprisRequest request;
        request.kind = MprisRequest::Kind::kSeekBy;
        if (const int r = Api().sd_bus_message_read(message, "x", &request.microseconds); r < 0)
            return r;
        return Call(message, userdata, error, std::move(request));
    }

    // Unlike Seek, the position is absolute. The track id goes along with it, so that the taker of
    // the request can tell which track the client meant.
    static int SetPosition(sd_bus_message* message, void* userdata, sd_bus_error* error)
    {
        MprisRequest request;
        request.kind = MprisRequest::Kind::kSetPosition;
        const char* track = nullptr;
        if (const int r = Api().sd_bus_message_read(message, "ox", &track, &request.microseconds);
            r < 0)
            return r;
        request.trackId = track;
        return Call(message, userdata, error, std::move(request));
    }

    // MPRIS has this method, so it is answered with a clear error; nothing is queued and the
    // address is not read.
    static int OpenUri(sd_bus_message*, void*, sd_bus_error* error)
    {
        return Api().sd_bus_error_set(error, "org.freedesktop.DBus.Error.NotSupported",
                                      "lumor plays the files it was started with");
    }

    // The layout the library checks the tables against, then the entries.
    static std::vector<sd_bus_vtable> Table(const sd_bus_vtable* entries, size_t count)
    {
        // One more than the entries, for the start record. `count` includes the end record: the
        // root table's 9 members and its end make 10, so 11 are allocated.
        std::vector<sd_bus_vtable> table(count + 1);
        std::memset(table.data(), 0, table.size() * sizeof(sd_bus_vtable));
        sd_bus_vtable& start = table[0];
        start.type = _SD_BUS_VTABLE_START;
        start.x.start.element_size = sizeof(sd_bus_vtable);
        start.x.start.features = _SD_BUS_VTABLE_PARAM_NAMES;
        // The start record is filled in by hand because the usual macro refers to a symbol of
        // libsystemd, which would tie the program to the library at link time; here the pointer
        // comes from the library as loaded.
        start.x.start.vtable_format_reference = Api().vtableFormat;
        std::memcpy(static_cast<void*>(table.data() + 1), entries, count * sizeof(sd_bus_vtable));
        return table;
    }

    // Built at the first call and kept for the life of the program. The library keeps the pointer
    // it is given and makes no copy, so the table must not be a temporary. It cannot be built at
    // program start, since Table() needs the library loaded.
    static const sd_bus_vtable* RootTable()
    {
        static const sd_bus_vtable kEntries[] = {
            SD_BUS_METHOD("Raise", "", "", &Simple<MprisRequest::Kind::kRaise>, 0),
            SD_BUS_METHOD("Quit", "", "", &Simple<MprisRequest::Kind::kQuit>, 0),
            SD_BUS_PROPERTY("CanQuit", "b", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("CanRaise", "b", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("HasTrackList", "b", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Identity", "s", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("DesktopEntry", "s", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("SupportedUriSchemes", "as", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("SupportedMimeTypes", "as", &GetRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END,
        };
        static const std::vector<sd_bus_vtable> table =
            Table(kEntries, sizeof kEntries / sizeof kEntries[0]);
        return table.data();
    }

    static const sd_bus_vtable* PlayerTable()
    {
        // Each name that ChangedProperties() can return needs this flag here, as the library
        // refuses to announce a property without it. A property added to one place has to be added
        // to the other.
        constexpr uint64_t kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
        using Kind = MprisRequest::Kind;
        static const sd_bus_vtable kEntries[] = {
            SD_BUS_METHOD("Next", "", "", &Simple<Kind::kNext>, 0),
            SD_BUS_METHOD("Previous", "", "", &Simple<Kind::kPrevious>, 0),
            SD_BUS_METHOD("Pause", "", "", &Simple<Kind::kPause>, 0),
            SD_BUS_METHOD("PlayPause", "", "", &Simple<Kind::kPlayPause>, 0),
            SD_BUS_METHOD("Stop", "", "", &Simple<Kind::kStop>, 0),
            SD_BUS_METHOD("Play", "", "", &Simple<Kind::kPlay>, 0),
            SD_BUS_METHOD_WITH_NAMES("Seek", "x", SD_BUS_PARAM(Offset), "", , &Seek, 0),
            SD_BUS_METHOD_WITH_NAMES("SetPosition", "ox",
                                     SD_BUS_PARAM(TrackId) SD_BUS_PARAM(Position), "", ,
                                     &SetPosition, 0),
            SD_BUS_METHOD_WITH_NAMES("OpenUri", "s", SD_BUS_PARAM(Uri), "", , &OpenUri, 0),
            SD_BUS_SIGNAL_WITH_NAMES("Seeked", "x", SD_BUS_PARAM(Position), 0),
            SD_BUS_PROPERTY("PlaybackStatus", "s", &GetPlayer, 0, kChanges),
            SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", &GetPlayer, &SetPlayer, 0, kChanges),
            SD_BUS_WRITABLE_PROPERTY("Rate", "d", &GetPlayer, &SetPlayer, 0, kChanges),
            SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", &GetPlayer, &SetPlayer, 0, kChanges),
            SD_BUS_PROPERTY("Metadata", "a{sv}", &GetPlayer, 0, kChanges),
            SD_BUS_WRITABLE_PROPERTY("Volume", "d", &GetPlayer, &SetPlayer, 0, kChanges),
            // Told when asked: it changes all the time, and Seeked tells the jumps.
            SD_BUS_PROPERTY("Position", "x", &GetPlayer, 0, 0),
            SD_BUS_PROPERTY("MinimumRate", "d", &GetPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("MaximumRate", "d", &GetPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("CanGoNext", "b", &GetPlayer, 0, kChanges),
            SD_BUS_PROPERTY("CanGoPrevious", "b", &GetPlayer, 0, kChanges),
            SD_BUS_PROPERTY("CanPlay", "b", &GetPlayer, 0, kChanges),
            SD_BUS_PROPERTY("CanPause", "b", &GetPlayer, 0, kChanges),
            SD_BUS_PROPERTY("CanSeek", "b", &GetPlayer, 0, kChanges),
            SD_BUS_PROPERTY("CanControl", "b", &GetPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END,
        };
        static const std::vector<sd_bus_vtable> table =
            Table(kEntries, sizeof kEntries / sizeof kEntries[0]);
        return table.data();
    }

    // Sends the request without waiting; the answer comes to OnName() on this same thread. A
    // negative result means it could not even be sent.
    static int RequestName(sd_bus* bus, MprisPlayer& self, const std::string& name)
    {
        // Remembers which name is being tried, so OnName() can tell the first attempt from the
        // second.
        self.busName_ = name;
        // Not queued: a name another lumor holds is taken as an answer, not waited for.
        constexpr uint32_t kDoNotQueue = 4;
        return Api().sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus",
                                              "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "RequestName", &OnName, &self, "su", name.c_str(),
                                              kDoNotQueue);
    }

    // Handles the bus's answer for either name. The well-known name comes first; if it is refused,
    // one with this process's number is tried, and if that is refused too, the connection is given
    // up.
    static int OnName(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        MprisPlayer& self = Of(userdata);
        uint32_t result = 0;
        const bool refused = api.sd_bus_message_get_error(reply) != nullptr ||
                             api.sd_bus_message_read(reply, "u", &result) < 0;
        constexpr uint32_t kPrimaryOwner = 1;
        // The same number as kDoNotQueue but unrelated: that one is a flag in the request, this
        // one a result in the reply.
        constexpr uint32_t kAlreadyOwner = 4;
        if (!refused && (result == kPrimaryOwner || result == kAlreadyOwner))
            return 0;
        // For process 4242 the second name ends in ".instance4242", so several players can be on
        // the bus side by side.
        const std::string instance =
            std::string(kBusName) + ".instance" + std::to_string(static_cast<long>(getpid()));
        // The comparison ends the retries: RequestName() sets busName_ to the instance name, so a
        // second refusal falls through to the failure. A request that cannot be sent does as well.
        if (self.busName_ != instance &&
            RequestName(api.sd_bus_message_get_bus(reply), self, instance) >= 0)
            return 0;
        self.bus_.Fail("neither " + std::string(kBusName) + " nor " + instance +
                       " could be had on the session bus");
        return 0;
    }

    // Both interfaces are put on the object before the name is asked for, so a client that sees
    // the name appear finds the player ready. On false, BusThread warns with `error` and closes
    // the connection.
    static bool Start(const SdBusApi& api, sd_bus* bus, MprisPlayer& self, std::string& error)
    {
        if (api.sd_bus_add_object_vtable(bus, nullptr, kPath, kRootInterface, RootTable(), &self) <
                0 ||
            api.sd_bus_add_object_vtable(bus, nullptr, kPath, kPlayerInterface, PlayerTable(),
                                         &self) < 0) {
            error = "the player could not be offered on the session bus";
            return false;
        }
        if (RequestName(bus, self, kBusName) < 0) {
            error = "the session bus refused the player's name";
            return false;
        }
        return true;
    }

    // Tells what the loop changed since the last time.
    static void Tell(const SdBusApi& api, sd_bus* bus, MprisPlayer& self)
    {
        // Runs at each wake and after each batch of bus traffic, so often with nothing new; then
        // no name differs and nothing is sent. Changes made and undone between two runs are not
        // told.
        MprisState state;
        bool seeked = false;
        {
            // Held only for the copy. PositionUs() below takes the same mutex, so it must be free
            // again by then.
            const std::lock_guard lock(self.mutex_);
            state = self.state_;
            seeked = std::exchange(self.seekPending_, false);
        }
        std::vector<const char*> names = ChangedProperties(self.told_, state);
        // Before the signal, not after: the library reads the new values through GetPlayer(),
        // which answers from told_. In the other order it would announce the old ones.
        self.told_ = std::move(state);
        if (!names.empty()) {
            // The library finds the end of the list by a null pointer. The cast only suits its C
            // signature.
            names.push_back(nullptr);
            api.sd_bus_emit_properties_changed_strv(bus, kPath, kPlayerInterface,
                                                    const_cast<char**>(names.data()));
        }
        // Sent after the properties, so on a change of track with a jump the new metadata is there
        // first. The position is worked out now, so the time since Publish() is counted in.
        if (seeked)
            api.sd_bus_emit_signal(bus, kPath, kPlayerInterface, "Seeked", "x", self.PositionUs());
    }
};

void MprisPlayer::Start(const MprisState& state, double positionSeconds)
{
    {
        const std::lock_guard lock(mutex_);
        // told_ starts equal to state_, so the first Tell() announces nothing that a client could
        // not simply read. It is written here before the bus thread exists; afterwards only that
        // thread uses it.
        state_ = told_ = state;
        positionSeconds_ = positionSeconds;
        positionAt_ = SteadySeconds();
    }
    // The handlers hold `this`, so the player must outlast the thread. The stop handler is empty:
    // the objects were added without slots of their own and go with the connection.
    bus_.Start({[this](const SdBusApi& api, sd_bus* bus, std::string& error) {
                    return Bus::Start(api, bus, *this, error);
                },
                [this](const SdBusApi& api, sd_bus* bus) { Bus::Tell(api, bus, *this); },
                {}});
}

#else  // built without libsystemd's headers: never on a bus

void MprisPlayer::Start(const MprisState& state, double positionSeconds)
{
    const std::lock_guard lock(mutex_);
    // Kept in this build as well, because Publish() is compiled here too and compares with state_;
    // its Wake() does nothing.
    state_ = told_ = state;
    positionSeconds_ = positionSeconds;
}

#endif

}  // namespace lumor
