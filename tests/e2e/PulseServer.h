// A PulseAudio server of a test's own, in a folder the test owns: null sinks, whose
// monitors are the capture sources, and a socket nobody else uses, so tests run side by
// side. It dies with the test process, crash or not.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class PulseServer {
public:
    struct Sink {
        std::string name;         // the monitor source is NAME.monitor
        std::string description;  // SDL shows "Monitor of DESCRIPTION"
    };

    // False where pulseaudio or pactl is not installed: the caller skips.
    static bool Installed();

    PulseServer(const std::filesystem::path& dir, const std::vector<Sink>& sinks);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // True once the server takes clients; its log is in the folder when it never does.
    bool Ready() const { return ready_; }
    // For PULSE_SERVER.
    std::string Address() const { return "unix:" + socket_.string(); }
    // What a lumor run needs to play and record through this server alone.
    std::vector<std::pair<std::string, std::string>> ClientEnv() const
    {
        return {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", Address()}};
    }
    // What the server said, for a test that finds it never became ready.
    std::string Log() const;
    // The names of the sources being recorded from now, as pactl tells them.
    std::vector<std::string> RecordedSources() const;

private:
    std::filesystem::path dir_;
    std::filesystem::path socket_;
    int pid_ = -1;
    bool ready_ = false;
};
