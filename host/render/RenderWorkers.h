// Worker processes of an offline render: each one runs this same program on a part of the
// render and reports on its standard output how many frames it has drawn. The workers
// never outlive this process; an interrupt stops them before the caller cleans up.
#pragma once

#include "host/app/ChildProcess.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumor {

struct ControlGroup;

// The processors this process may run on (its affinity), within its control group's CPU
// quota and cpuset, at least 1.
int UsableCores();
int UsableCores(const ControlGroup& group);
// Memory one worker takes to draw and encode pictures of `pixels`, in bytes: measured
// with x264 at its default settings, as a bound rather than an average.
int64_t RenderWorkerBytes(int64_t pixels);
// The memory still free for new processes: what the kernel says is available, within
// this process's control group's limit where it has one. -1 when neither is known.
int64_t AvailableMemory();
int64_t AvailableMemory(const ControlGroup& group);
// The default number of worker processes for pictures of `pixels`: one a core, as many
// as the available memory holds, at least 1. A worker's drawing thread waits for
// llvmpipe's fragment threads at every pass that reads the one before, and they for it:
// a core a worker, with one fragment thread each, keeps the cores busy where two cores a
// worker left a third of them idle.
int DefaultRenderJobs(int64_t pixels);
// The same within `group`'s limits.
int DefaultRenderJobs(int64_t pixels, const ControlGroup& group);

class RenderWorkers {
public:
    RenderWorkers() = default;
    ~RenderWorkers();
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // Runs `lumor ARGS...` once for each list, in order, at most `running` at once: the
    // first ones now, and each further one when a worker has finished. The software
    // renderer's threads (LP_NUM_THREADS, or twice the cores) are divided among those
    // running.
    bool Start(const std::vector<std::vector<std::string>>& workerArgs, int running,
               std::string& error);
    // Waits for every worker, starting the rest as others finish. `progress` gets the
    // frames drawn by all of them together.
    // False with the first failed worker's message, the others stopped. On SIGINT or
    // SIGTERM every worker is stopped and `signal` holds the signal's number.
    bool Wait(const std::function<void(int64_t drawn)>& progress, std::string& error, int& signal);
    // Kills and reaps the workers still running.
    void Stop();

private:
    struct Worker {
        // Its standard output carries progress lines; its standard error is kept for the
        // message of a failure.
        ChildProcess process;
        std::string outText;
        std::string errText;
        int64_t drawn = 0;
        bool counted = false;  // its end has made room for the next part
    };
    void Drain(Worker& worker);
    bool Launch(const std::vector<std::string>& args, std::string& error);

    std::string lpThreads_;
    std::vector<std::vector<std::string>> pending_;  // not started yet, next last
    std::vector<Worker> workers_;
};

}  // namespace lumor
