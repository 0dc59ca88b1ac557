// A session bus of a test's own: a private dbus-daemon on a socket in a folder the test
// owns, so tests run side by side and never meet the desktop's. Dies with the test
// process, crash or not; so do the fake players started on it.
#pragma once

#include <filesystem>
#include <string>

class SessionBus {
public:
    // False where dbus-daemon is not installed: the caller skips.
    static bool Installed();

    explicit SessionBus(const std::filesystem::path& dir);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // True once the daemon has said its address; its log is in the folder when it never does.
    bool Ready() const { return !address_.empty(); }
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }
    // Its folder, where the logs of what runs on it go.
    const std::filesystem::path& Dir() const { return dir_; }
    // `command` (a shell command line) run against this bus; what it printed on its
    // standard output.
    std::string Run(const std::string& command) const;
    // Polls `command` until its output holds `part`; false at the timeout.
    bool WaitFor(const std::string& command, const std::string& part, int timeoutMs = 30000) const;

private:
    std::filesystem::path dir_;
    std::string address_;
    int pid_ = -1;
};

// Another media player on a SessionBus (support/FakeMprisPlayer.cpp), told what to play
// through a pipe.
class FakePlayer {
public:
    // Owns org.mpris.MediaPlayer2.NAME once Ready().
    FakePlayer(const SessionBus& bus, const std::string& name);
    ~FakePlayer();
    FakePlayer(const FakePlayer&) = delete;
    FakePlayer& operator=(const FakePlayer&) = delete;

    bool Ready() const { return ready_; }
    // "play ARTIST|TITLE" or "pause"; "\xHH" stands for a byte.
    void Send(const std::string& command);

private:
    int pid_ = -1;
    int commands_ = -1;
    bool ready_ = false;
};
