/*
 * Follows the media players on the session bus and hands the loop one line on what is playing. On
 * the bus thread, Start sets the matches and asks for the names; each player found is asked for
 * its properties, and the replies and change signals update roster_, whose NowPlaying goes through
 * Tell. On the loop's side OnFrame picks that line up. line_ and changed_ are what the two threads
 * share, under mutex_; roster_ is used here only in bus callbacks and takes no lock.
 */
#include "host/desktop/MprisWatcher.h"

#include "host/desktop/SdBus.h"
#include "host/desktop/TagText.h"

#include <optional>
#include <string_view>

namespace lumor {

bool MprisWatcher::OnFrame(PluginHost&)
{
    // Copied out under the lock and handed on after it, so a slow onLine_ never holds up the bus
    // thread in Tell.
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        if (!changed_)
            return true;
        // One flag for however many changes came since the last frame: the loop gets the latest
        // line and the ones between are dropped.
        changed_ = false;
        line = line_;
    }
    if (onLine_)
        onLine_(line);
    return true;
}

// Called on the bus thread after each roster change. An equal line is dropped, so a player that
// reports some other property wakes nothing in the loop.
void MprisWatcher::Tell(std::string line)
{
    const std::lock_guard lock(mutex_);
    if (line == line_)
        return;
    line_ = std::move(line);
    changed_ = true;
}

#ifdef LUMOR_HAVE_SDBUS

namespace {

constexpr std::string_view kNamePrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Artists of one track named in the line; the rest are read past.
constexpr int kMaxArtists = 4;

// Dereferences what LoadSdBus gives without a check, so it is for code that runs once the bus is
// up, as the callbacks below do.
const SdBusApi& Api()
{
    return *LoadSdBus();
}

// A variant holding `contents` is entered (true); any other is skipped (false).
bool EnterVariant(sd_bus_message* message, const char* contents)
{
    // After true the caller must exit the variant itself; after false there is nothing to exit.
    const SdBusApi& api = Api();
    char type = 0;
    const char* inside = nullptr;
    if (api.sd_bus_message_peek_type(message, &type, &inside) <= 0)
        return false;
    if (type == 'v' && inside && std::string_view(inside) == contents &&
        api.sd_bus_message_enter_container(message, 'v', contents) > 0)
        return true;
    // The unwanted value has to be read past: sd-bus will not leave a dict entry that still has
    // contents unread.
    api.sd_bus_message_skip(message, "v");
    return false;
}

// Empty when the variant holds anything but a string. The text read points into the message, so it
// is turned into a string of its own before the message goes.
std::optional<std::string> ReadString(sd_bus_message* message)
{
    const SdBusApi& api = Api();
    const char* text = nullptr;
    if (!EnterVariant(message, "s"))
        return std::nullopt;
    std::optional<std::string> value;
    if (api.sd_bus_message_read_basic(message, 's', &text) > 0 && text)
        value = ShownTag(text);
    api.sd_bus_message_exit_container(message);
    return value;
}

// xesam:artist is a list; some players send one string.
std::string ReadArtists(sd_bus_message* message)
{
    const SdBusApi& api = Api();
    char type = 0;
    const char* inside = nullptr;
    if (api.sd_bus_message_peek_type(message, &type, &inside) > 0 && inside &&
        std::string_view(inside) == "s")
        return ReadString(message).value_or("");
    if (!EnterVariant(message, "as"))
        return {};
    std::string artists;
    if (api.sd_bus_message_enter_container(message, 'a', "s") > 0) {
        const char* text = nullptr;
        // Reads on to the end of the array even after kMaxArtists, since it cannot be exited
        // before. Five artists A to E give "A, B, C, D"; one that comes out empty still uses up
        // its place but adds no comma.
        for (int i = 0; api.sd_bus_message_read_basic(message, 's', &text) > 0; ++i) {
            const std::string artist = text && i < kMaxArtists ? ShownTag(text) : "";
            if (!artist.empty())
                artists += (artists.empty() ? "" : ", ") + artist;
        }
        api.sd_bus_message_exit_container(message);
    }
    api.sd_bus_message_exit_container(message);
    return ShownTag(artists);
}

// Title and artist are gathered first and joined after the loop, as the dictionary may hold them
// in either order. Metadata of another type gives an empty line.
std::string ReadMetadataLine(sd_bus_message* message)
{
    const SdBusApi& api = Api();
    std::string artist;
    std::string title;
    if (!EnterVariant(message, "a{sv}"))
        return {};
    if (api.sd_bus_message_enter_container(message, 'a', "{sv}") > 0) {
        while (api.sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (api.sd_bus_message_read_basic(message, 's', &key) <= 0 || !key)
                break;
            const std::string_view name = key;
            if (name == "xesam:title")
                title = ReadString(message).value_or("");
            else if (name == "xesam:artist")
                artist = ReadArtists(message);
            else
                api.sd_bus_message_skip(message, "v");
            api.sd_bus_message_exit_container(message);
        }
        api.sd_bus_message_exit_container(message);
    }
    api.sd_bus_message_exit_container(message);
    return PlayerRoster::Line(artist, title);
}

// The a{sv} of GetAll or of a change signal: what it says of the status and the track.
void ReadProperties(sd_bus_message* message, std::optional<bool>& playing,
                    std::optional<std::string>& line)
{
    // playing and line are written only when their property is there, so what the caller put in
    // them beforehand stands for "not mentioned".
    const SdBusApi& api = Api();
    if (api.sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return;
    while (api.sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (api.sd_bus_message_read_basic(message, 's', &key) <= 0 || !key)
            break;
        const std::string_view name = key;
        if (name == "PlaybackStatus") {
            // Any other status, such as "Paused" or "Stopped", counts as not playing; a status
            // that is no string leaves playing as it was.
            if (const std::optional<std::string> status = ReadString(message))
                playing = *status == "Playing";
        } else if (name == "Metadata") {
            line = ReadMetadataLine(message);
        } else {
            api.sd_bus_message_skip(message, "v");
        }
        api.sd_bus_message_exit_container(message);
    }
    api.sd_bus_message_exit_container(message);
}

}  // namespace

// The bus side: every function here runs on the bus thread.
struct MprisWatcher::Bus {
    // The userdata is the watcher given at registration, so it must outlive the bus connection.
    static MprisWatcher& Of(void* userdata) { return *static_cast<MprisWatcher*>(userdata); }

    // Returns at once; the answer comes to OnAll. The destination may be a well-known name or a
    // unique one.
    static void Ask(sd_bus* bus, MprisWatcher& self, const char* destination)
    {
        Api().sd_bus_call_method_async(bus, nullptr, destination, kPath,
                                       "org.freedesktop.DBus.Properties", "GetAll", &OnAll, &self,
                                       "s", kPlayerInterface);
    }

    static int OnAll(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        MprisWatcher& self = Of(userdata);
        // The bus stamps messages with the sender's unique name, such as ":1.42", even when the
        // call went to a well-known name. The roster is keyed by it, which lets OnChanged match
        // signals to players.
        const char* sender = api.sd_bus_message_get_sender(reply);
        if (api.sd_bus_message_get_error(reply) || !sender)
            return 0;  // gone, or no player after all
        // GetAll tells everything, so a property it leaves out counts as not playing and no track,
        // not as unchanged.
        std::optional<bool> playing = false;
        std::optional<std::string> line = std::string();
        ReadProperties(reply, playing, line);
        self.roster_.Update(sender, playing, std::move(line));
        self.Tell(self.roster_.NowPlaying());
        return 0;
    }

    static int OnChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        MprisWatcher& self = Of(userdata);
        const char* sender = api.sd_bus_message_get_sender(signal);
        const char* interface = nullptr;
        // Only players met through their names count; anyone may send on this path.
        if (!sender || !self.roster_.Has(sender) ||
            api.sd_bus_message_read_basic(signal, 's', &interface) <= 0 || !interface ||
            std::string_view(interface) != kPlayerInterface)
            return 0;
        // Unlike in OnAll these start empty: a signal carries only what changed, and the rest must
        // not be overwritten.
        std::optional<bool> playing;
        std::optional<std::string> line;
        ReadProperties(signal, playing, line);
        // What is only said to have changed is asked for.
        bool askAgain = false;
        // After the changed values comes a list of names without values. With the status among the
        // values and "Metadata" in this list, the status is taken now and the track comes with a
        // new GetAll.
        if (api.sd_bus_message_enter_container(signal, 'a', "s") > 0) {
            const char* name = nullptr;
            while (api.sd_bus_message_read_basic(signal, 's', &name) > 0 && name) {
                const std::string_view property = name;
                askAgain = askAgain || property == "PlaybackStatus" || property == "Metadata";
            }
            api.sd_bus_message_exit_container(signal);
        }
        self.roster_.Update(sender, playing, std::move(line));
        self.Tell(self.roster_.NowPlaying());
        if (askAgain)
            Ask(api.sd_bus_message_get_bus(signal), self, sender);
        return 0;
    }

    // The signal gives a name, its old owner and its new one, with an empty string for none. It
    // comes for every name on the bus, so the prefix picks out the players.
    static int OnOwner(sd_bus_message* signal, void* userdata, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        MprisWatcher& self = Of(userdata);
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (api.sd_bus_message_read(signal, "sss", &name, &before, &after) < 0 || !name ||
            std::string_view(name).substr(0, kNamePrefix.size()) != kNamePrefix)
            return 0;
        // When a name passes from one owner to another both are set: the old one leaves the roster
        // first, then the new one is asked.
        if (before && *before) {
            self.roster_.Remove(before);
            self.Tell(self.roster_.NowPlaying());
        }
        if (after && *after)
            Ask(api.sd_bus_message_get_bus(signal), self, name);
        return 0;
    }

    static int OnNames(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        const SdBusApi& api = Api();
        MprisWatcher& self = Of(userdata);
        if (api.sd_bus_message_get_error(reply) ||
            api.sd_bus_message_enter_container(reply, 'a', "s") <= 0)
            return 0;
        const char* name = nullptr;
        size_t asked = 0;
        // The count goes up only for names with the prefix, so other services do not use up the
        // kMaxPlayers calls.
        while (api.sd_bus_message_read_basic(reply, 's', &name) > 0 && name) {
            if (std::string_view(name).substr(0, kNamePrefix.size()) == kNamePrefix &&
                asked++ < PlayerRoster::kMaxPlayers)
                Ask(api.sd_bus_message_get_bus(reply), self, name);
        }
        return 0;
    }

    // Runs the three requests in order and stops at the first that cannot be sent. None waits for
    // its answer.
    static bool Start(const SdBusApi& api, sd_bus* bus, MprisWatcher& self, std::string& error)
    {
        // The matches go first, so no player that comes while the names are listed is missed.
        if (api.sd_bus_match_signal_async(bus, nullptr, "org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameOwnerChanged", &OnOwner, nullptr, &self) < 0 ||
            api.sd_bus_match_signal_async(bus, nullptr, nullptr, kPath,
                                          "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                          &OnChanged, nullptr, &self) < 0 ||
            api.sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "ListNames", &OnNames, &self, "") < 0) {
            error = "the other players cannot be followed on the session bus";
            return false;
        }
        return true;
    }
};

void MprisWatcher::Start()
{
    bus_.Start({[this](const SdBusApi& api, sd_bus* bus, std::string& error) {
                    return Bus::Start(api, bus, *this, error);
                },
                {},
                {}});
}

#else  // built without libsystemd's headers: no other players are known

// Still defined, so callers need no condition of their own.
void MprisWatcher::Start() {}

#endif

}  // namespace lumor
