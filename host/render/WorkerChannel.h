// The channel between the parent of a parallel render and each of its workers: the
// socket a ChildProcess is started with. The parent writes the worker's
// role into it before the worker starts; the worker answers with one JSON object a line:
// its progress, its warnings, its one error and its end. A worker's standard streams carry
// nothing the parent reads.
#pragma once

#include "host/app/FrameRange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumor {

// What a worker is told beside its options: what the parent decided for the whole render.
struct WorkerRole {
    size_t part = 0;
    size_t parts = 1;
    // The first frame of the whole render, which the video's runs are counted from.
    int64_t origin = 0;
    // The parent's snapshot of the settings, which every part reads.
    std::string settings;
    // The demo tune's length in the parent (its last moments fade); unset for a song.
    std::optional<double> tuneSeconds;
    // The user's names of the song and the output, for the worker's messages.
    std::string song;
    std::string output;
};

std::string RoleLine(const WorkerRole& role);
bool ParseRole(std::string_view line, WorkerRole& role);

// A line from a worker.
struct WorkerReport {
    enum class Kind { kDrawn, kWarning, kError, kDone };
    Kind kind = Kind::kDone;
    int64_t drawn = 0;  // frames drawn so far, for kDrawn
    std::string line;   // for kWarning and kError
};

std::string ReportLine(const WorkerReport& report);
bool ParseReport(std::string_view line, WorkerReport& report);

class WorkerChannel {
public:
    // In a worker: its channel with the role read, which also takes over the lines of
    // Fail and Warn. Null in a process that is not a worker. False (with `error`) when
    // the channel holds no role.
    static bool Open(std::unique_ptr<WorkerChannel>& channel, std::string& error);
    ~WorkerChannel();
    WorkerChannel(const WorkerChannel&) = delete;
    WorkerChannel& operator=(const WorkerChannel&) = delete;

    const WorkerRole& Role() const { return role_; }
    // Lines sent from now on name `path` (a file of the worker's) as `name` (the user's).
    void ShowAs(std::string path, std::string name);
    void Send(WorkerReport report);

private:
    WorkerChannel(int fd, WorkerRole role);

    int fd_;
    WorkerRole role_;
    std::vector<std::pair<std::string, std::string>> shownAs_;
};

}  // namespace lumor
