// Another media player on the session bus, for the tests of what capture names: it owns
// org.mpris.MediaPlayer2.NAME and tells what it plays, as players do, through its
// properties and their change signal.
//
// usage: lumor_fake_mpris_player NAME FD
// Commands come one a line on descriptor FD: "play ARTIST|TITLE", "pause". "\xHH" in a
// command stands for that byte. It ends when FD closes.
#include <systemd/sd-bus.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kPlayer = "org.mpris.MediaPlayer2.Player";

// Apply writes this and the property getters read it, all on the one thread of main's loop, so it
// needs no lock.
struct State {
    std::string status = "Stopped";
    std::string artist;
    std::string title;
    int track = 0;
} state;

int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*)
{
    return sd_bus_message_append(reply, "s", state.status.c_str());
}

// Builds a dictionary of three entries from the current state. The artist is an array of strings,
// here always with one element, even when the name is empty.
int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*)
{
    const std::string id = "/fake/track/" + std::to_string(state.track);
    return sd_bus_message_append(reply, "a{sv}", 3, "mpris:trackid", "o", id.c_str(), "xesam:title",
                                 "s", state.title.c_str(), "xesam:artist", "as", 1,
                                 state.artist.c_str());
}

int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*)
{
    return sd_bus_message_append(reply, "s", "Fake");
}

const sd_bus_vtable kRoot[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", &GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", &GetStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", &GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// Both hex digits must be there: "\x41b" gives "Ab", while a cut-off "\x4" is copied as it stands.
// Digits that are not hex parse as 0 and give a NUL byte.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void Apply(const std::string& command)
{
    if (command.rfind("play ", 0) == 0) {
        // Unescaping comes before the split, so a bar written as an escape separates too. Only the
        // first bar counts: "A|B|C" is artist "A" and title "B|C". Without a bar it is all artist.
        const std::string track = Unescape(command.substr(5));
        const size_t bar = track.find('|');
        state.artist = track.substr(0, bar);
        state.title = bar == std::string::npos ? "" : track.substr(bar + 1);
        state.status = "Playing";
        // Counts replays of the same title too, so each play gets a new track id.
        ++state.track;
    } else if (command == "pause") {
        state.status = "Paused";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumor_fake_mpris_player NAME FD\n");
        return 2;
    }
    const std::string name = std::string("org.mpris.MediaPlayer2.") + argv[1];
    const int commands = std::atoi(argv[2]);
    sd_bus* bus = nullptr;
    // The objects are added before the name is requested, so whoever sees the name appear can
    // already read the properties. With flags 0 the request fails if another connection owns the
    // name.
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, kPath, "org.mpris.MediaPlayer2", kRoot, nullptr) <
            0 ||
        sd_bus_add_object_vtable(bus, nullptr, kPath, kPlayer, kPlayerTable, nullptr) < 0 ||
        sd_bus_request_name(bus, name.c_str(), 0) < 0) {
        std::fprintf(stderr, "lumor_fake_mpris_player: no session bus\n");
        return 1;
    }
    std::string pending;
    for (;;) {
        // Drains what the bus has already queued before sleeping, since messages read into memory
        // no longer wake the descriptor.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {commands, POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0)
            break;
        // A closed pipe may report only POLLHUP; read then returns 0 and the loop ends.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[65536];
            const ssize_t got = read(commands, chunk, sizeof chunk);
            if (got <= 0)
                break;
            // A read may stop in mid-line: "pau" stays here until "se" and its newline arrive.
            pending.append(chunk, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                Apply(pending.substr(0, end));
                pending.erase(0, end + 1);
                // Sent after Apply, because sd-bus calls the getters to fill the signal with the
                // new values. It goes out for each line, even one that changed nothing.
                sd_bus_emit_properties_changed(bus, kPath, kPlayer, "PlaybackStatus", "Metadata",
                                               nullptr);
            }
        }
    }
    // Flushing first lets signals still queued from the last commands leave before the connection
    // closes.
    sd_bus_flush_close_unref(bus);
    return 0;
}
