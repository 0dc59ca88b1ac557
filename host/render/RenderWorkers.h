// Worker processes of an offline render: each one runs this same program on a part of the
// render, told its role and reporting back through a channel of its own (WorkerChannel.h).
// The workers never outlive this process; an interrupt stops them before the caller
// cleans up.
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

    struct Spec {
        std::vector<std::string> args;  // of `lumor`
        std::string role;               // the line the worker finds in its channel
        std::string name;               // what its messages are said of: "part 2 of 8 ..."
    };
    // Runs `lumor ARGS...` once for each spec, in order, at most `running` at once: the
    // first ones now, and each further one when a worker has finished. The software
    // renderer's threads (LP_NUM_THREADS, or twice the cores) are divided among those
    // running.
    bool Start(const std::vector<Spec>& specs, int running, std::string& error);
    // Waits for every worker, starting the rest as others finish. `progress` gets the
    // frames drawn by all of them together.
    // False with the first failed worker's message, named by its spec, the others stopped.
    // On SIGINT or SIGTERM every worker is stopped and `signal` holds the signal's number.
    bool Wait(const std::function<void(int64_t drawn)>& progress, std::string& error, int& signal);
    // Kills and reaps the workers still running.
    void Stop();

private:
    struct Worker {
        ChildProcess process;  // its channel carries its reports until it closes its end
        std::string name;
        std::string pending;  // a report not ended yet
        std::string error;    // the one it reported, or what was wrong with its reports
        int64_t drawn = 0;
        bool done = false;     // it said it has finished its part
        bool counted = false;  // its end has made room for the next part
    };
    void Drain(Worker& worker);
    void Take(Worker& worker, const std::string& line);
    bool Launch(const Spec& spec, std::string& error);
    // Whether a finished worker's part is whole; its message in `error` when not.
    static bool Succeeded(const Worker& worker, std::string& error);

    std::string lpThreads_;
    std::vector<Spec> pending_;  // not started yet, next last
    std::vector<Worker> workers_;
};

}  // namespace lumor
