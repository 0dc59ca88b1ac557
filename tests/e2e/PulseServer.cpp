/*
 * Runs a private PulseAudio daemon with null sinks for one test and asks it which sources are
 * being recorded. The constructor prepares the folder, spawns the daemon and waits until its
 * socket accepts a client; the destructor stops it. A daemon that fails to start or never answers
 * throws nothing here but leaves `ready_` false, so a caller checks Ready before using the
 * address. Clients and pactl reach the daemon through the same socket path.
 */
#include "PulseServer.h"
#include "support/ChildProcess.h"

#include "LumorProcess.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Searches the folders of PATH in order, as a shell does, but skips empty entries. An unset PATH
// finds nothing.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Tries a real connection, because the socket file appears when it is bound, before the server
// listens on it.
bool Accepts(const fs::path& socketPath)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // `sun_path` is a fixed array that must also hold the closing zero, so a path that just fills
    // it is refused as well. A test folder with too long a path therefore never becomes ready.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A property list as one module argument: blanks stay inside the description.
std::string Properties(const std::string& description)
{
    return "'device.description=\"" + description + "\"'";
}

}  // namespace

bool PulseServer::Installed()
{
    return OnPath("pulseaudio") && OnPath("pactl");
}

std::string PulseServer::Log() const
{
    return ReadFile(dir_ / "server.log");
}

PulseServer::PulseServer(const fs::path& dir, const std::vector<Sink>& sinks)
    : dir_(dir / "pulse"), socket_(dir_ / "native")
{
    fs::create_directories(dir_ / "home");
    fs::permissions(dir_, fs::perms::owner_all);

    // "-n" skips the default startup script, so only the modules listed here are loaded, and an
    // idle time of -1 keeps the daemon up while no client is connected.
    std::vector<std::string> args = {"pulseaudio",          "-n",
                                     "--daemonize=no",      "--system=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--disable-shm=yes",   "--realtime=no",
                                     "--high-priority=no",  "--log-target=stderr"};
    for (const Sink& sink : sinks)
        args.push_back("--load=module-null-sink sink_name=" + sink.name +
                       " sink_properties=" + Properties(sink.description));
    // Last, so that a socket that takes clients means the sinks are there.
    args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                   socket_.string());
    // Home, runtime and state paths all lead into the test's folder, which keeps the user's own
    // PulseAudio settings and daemon out of the test.
    const std::vector<std::string> env = {
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + dir_.string(),
        "XDG_CONFIG_HOME=" + (dir_ / "home").string(),
        "PULSE_RUNTIME_PATH=" + dir_.string(),
        "PULSE_STATE_PATH=" + (dir_ / "state").string(),
    };
    pid_ = SpawnChild(args, env, dir_ / "server.log");
    if (pid_ < 0)
        return;
    ready_ = WaitUntilChildReady(pid_, [&] { return Accepts(socket_); });
}

PulseServer::~PulseServer()
{
    // The check matters: after a failed spawn `pid_` is negative, and kill with -1 would signal
    // every process the user may signal. Waiting afterwards reaps the child and makes sure it has
    // ended before the folder can go.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Joins two pactl lists on the source index: a source "1, music.monitor" and a recording "5, 1"
// give "music.monitor". A source recorded twice is listed twice, and if pactl fails the result is
// empty.
std::vector<std::string> PulseServer::RecordedSources() const
{
    const std::string pactl = "PULSE_SERVER='" + Address() + "' pactl list short ";
    // "index<TAB>name<TAB>..." for sources, "index<TAB>source index<TAB>..." for recordings.
    std::vector<std::pair<std::string, std::string>> sources;
    std::stringstream list(Shell(pactl + "sources 2>/dev/null"));
    std::string line;
    while (std::getline(list, line)) {
        std::stringstream fields(line);
        std::string index, name;
        if (std::getline(fields, index, '\t') && std::getline(fields, name, '\t'))
            sources.emplace_back(index, name);
    }
    std::vector<std::string> recorded;
    std::stringstream outputs(Shell(pactl + "source-outputs 2>/dev/null"));
    while (std::getline(outputs, line)) {
        std::stringstream fields(line);
        std::string index, source;
        if (!std::getline(fields, index, '\t') || !std::getline(fields, source, '\t'))
            continue;
        // Indexes are compared as the text pactl printed. A recording whose source is not in the
        // first list is left out.
        for (const auto& [sourceIndex, name] : sources) {
            if (sourceIndex == source)
                recorded.push_back(name);
        }
    }
    return recorded;
}
