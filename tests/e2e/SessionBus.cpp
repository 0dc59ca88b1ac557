/*
 * Starts a private dbus-daemon, reads the address it prints from its log, and hands that address
 * to shell commands and fake players through their environment. A player is spawned against a
 * running bus, counts as ready once playerctl lists it, and then takes its commands as lines
 * through a pipe. Destructors end and reap the child processes.
 */
#include "SessionBus.h"
#include "support/ChildProcess.h"

#include "LumorProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> BaseEnv()
{
    // Only PATH is passed on; FakePlayer adds the bus address for its child.
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin")};
}

// Waits for the child to exit, so no zombie stays; the reset to -1 makes a second call do nothing.
void Stop(int& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

bool SessionBus::Installed()
{
    return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0;
}

SessionBus::SessionBus(const fs::path& dir) : dir_(dir / "bus")
{
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    const fs::path log = dir_ / "daemon.log";
    // The address it prints comes once the socket listens.
    pid_ = SpawnChild({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                       "--address=unix:path=" + (dir_ / "socket").string()},
                      BaseEnv(), log);
    if (pid_ < 0)
        return;
    WaitUntilChildReady(pid_, [&] {
        const std::string said = ReadFile(log);
        // The log may be read half written, so an address counts only once its newline is there.
        const size_t at = said.find("unix:path=");
        const size_t end = said.find('\n', at);
        if (at == std::string::npos || end == std::string::npos)
            return false;
        address_ = said.substr(at, end - at);
        return true;
    });
}

SessionBus::~SessionBus()
{
    Stop(pid_);
}

std::string SessionBus::Run(const std::string& command) const
{
    return Shell("DBUS_SESSION_BUS_ADDRESS='" + address_ + "' " + command + " 2>/dev/null");
}

bool SessionBus::WaitFor(const std::string& command, const std::string& part, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The command runs at least once, even with a timeout of 0, and a slow run can overshoot the
    // deadline.
    do {
        if (Run(command).find(part) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

FakePlayer::FakePlayer(const SessionBus& bus, const std::string& name)
{
    int ends[2];
    // Close-on-exec keeps the write end out of other spawned programs, where a copy would hold off
    // the player's end of input.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> env = BaseEnv();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
    const fs::path program = LumorProcess::BinDir() / "lumor_fake_mpris_player";
    pid_ = SpawnChild({program.string(), name, std::to_string(ends[0])}, env,
                      bus.Dir() / ("player-" + name + ".log"), ends[0]);
    close(ends[0]);
    commands_ = ends[1];
    ready_ = pid_ > 0 && bus.WaitFor("playerctl -l", name);
}

FakePlayer::~FakePlayer()
{
    if (commands_ >= 0)
        close(commands_);  // its end: it leaves the bus
    Stop(pid_);
}

void FakePlayer::Send(const std::string& command)
{
    const std::string line = command + "\n";
    size_t sent = 0;
    // A write may take only part of the line, so the rest follows from `sent`; an error drops it
    // silently.
    while (commands_ >= 0 && sent < line.size()) {
        const ssize_t wrote = write(commands_, line.data() + sent, line.size() - sent);
        if (wrote <= 0)
            break;
        sent += static_cast<size_t>(wrote);
    }
}
