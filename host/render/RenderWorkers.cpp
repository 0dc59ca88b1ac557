#include "host/render/RenderWorkers.h"

#include "host/render/ControlGroup.h"
#include "host/app/Interruption.h"
#include "host/plugin/PrivatePlugin.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lumor {
namespace {

// The last line of a worker's standard error without the program's prefix, which the
// caller puts back when it prints the line.
std::string LastLine(const std::string& text)
{
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return {};
    const size_t newline = text.rfind('\n', end);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = text.substr(begin, end + 1 - begin);
    for (const char* prefix : {"lumor render: ", "lumor: "}) {
        if (line.rfind(prefix, 0) == 0)
            return line.substr(std::strlen(prefix));
    }
    return line;
}

}  // namespace

int UsableCores()
{
    return UsableCores(ControlGroup::OfThisProcess());
}

int UsableCores(const ControlGroup& group)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::max(1, CPU_COUNT(&set));
    return group.Cores(cores);
}

int64_t RenderWorkerBytes(int64_t pixels)
{
    // Measured: 330 MB at 800x600 and 650 MB at 1280x960, most of it the drawing targets
    // and the encoder's look-ahead.
    return (int64_t{200} << 20) + 375 * std::max<int64_t>(0, pixels);
}

int64_t AvailableMemory()
{
    return AvailableMemory(ControlGroup::OfThisProcess());
}

int64_t AvailableMemory(const ControlGroup& group)
{
    int64_t available = -1;
    if (FILE* file = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        long long kb = 0;
        while (std::fgets(line, sizeof line, file)) {
            if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) {
                available = static_cast<int64_t>(kb) * 1024;
                break;
            }
        }
        std::fclose(file);
    }
    // A container's limit can be far below the machine's memory.
    if (group.memoryLeft >= 0)
        available = available < 0 ? group.memoryLeft : std::min(available, group.memoryLeft);
    return available;
}

int DefaultRenderJobs(int64_t pixels)
{
    return DefaultRenderJobs(pixels, ControlGroup::OfThisProcess());
}

int DefaultRenderJobs(int64_t pixels, const ControlGroup& group)
{
    int jobs = UsableCores(group);
    const int64_t available = AvailableMemory(group);
    if (available >= 0) {
        const int64_t fit = available / RenderWorkerBytes(pixels);
        jobs = static_cast<int>(std::clamp<int64_t>(fit, 1, jobs));
    }
    return jobs;
}

RenderWorkers::~RenderWorkers()
{
    Stop();
}

bool RenderWorkers::Start(const std::vector<std::vector<std::string>>& workerArgs, int running,
                          std::string& error)
{
    running = std::clamp(running, 1, std::max(1, static_cast<int>(workerArgs.size())));
    // Threads given are shared out as they stand. The cores are shared out twice over:
    // the workers finish unevenly, and those still drawing at the end then take the cores
    // the others freed. While all draw, the extra threads cost little (measured: a render
    // on 15 cores 2 to 9% sooner, and the same on 2).
    int each = 0;
    if (const char* set = std::getenv("LP_NUM_THREADS"); set && std::atoi(set) > 0) {
        each = std::atoi(set) / running;
    } else {
        const int cores = UsableCores();
        each = running > 1 ? std::min(cores, 2 * cores / running) : cores;
    }
    lpThreads_ = "LP_NUM_THREADS=" + std::to_string(std::max(1, each));

    pending_.assign(workerArgs.rbegin(), workerArgs.rend());
    // Installed before the first worker, so an interrupt never leaves one behind.
    CatchInterrupts();
    for (int i = 0; i < running; ++i) {
        std::vector<std::string> args = std::move(pending_.back());
        pending_.pop_back();
        if (!Launch(args, error))
            return false;
    }
    return true;
}

bool RenderWorkers::Launch(const std::vector<std::string>& args, std::string& error)
{
    ChildProcess::Options options;
    options.args = args;
    options.environment = {lpThreads_};
    options.out = ChildProcess::Stream::kPipe;
    options.err = ChildProcess::Stream::kPipe;
    Worker worker;
    if (!worker.process.Start(options, error)) {
        error = "cannot start the render workers: " + error;
        Stop();
        return false;
    }
    fcntl(worker.process.Out(), F_SETFL, O_NONBLOCK);
    fcntl(worker.process.Err(), F_SETFL, O_NONBLOCK);
    workers_.push_back(std::move(worker));
    return true;
}

void RenderWorkers::Drain(Worker& worker)
{
    char buffer[4096];
    ChildProcess& process = worker.process;
    for (const bool out : {true, false}) {
        while ((out ? process.Out() : process.Err()) >= 0) {
            const ssize_t got = read(out ? process.Out() : process.Err(), buffer, sizeof buffer);
            if (got > 0) {
                (out ? worker.outText : worker.errText).append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            // End of file, or an error that ends the stream alike.
            if (out)
                process.CloseOut();
            else
                process.CloseErr();
        }
    }
    // Each line is the count so far; only the last whole one matters.
    const size_t end = worker.outText.rfind('\n');
    if (end != std::string::npos) {
        const size_t previous = end == 0 ? std::string::npos : worker.outText.rfind('\n', end - 1);
        const size_t begin = previous == std::string::npos ? 0 : previous + 1;
        worker.drawn =
            std::max<int64_t>(worker.drawn,
                              std::atoll(worker.outText.substr(begin, end - begin).c_str()));
        worker.outText.erase(0, end + 1);
    }
    // A failing worker says so in one line; more than that is kept short.
    if (worker.errText.size() > 65536)
        worker.errText.erase(0, worker.errText.size() - 4096);
}

bool RenderWorkers::Wait(const std::function<void(int64_t drawn)>& progress, std::string& error,
                         int& signal)
{
    signal = 0;
    bool ok = true;
    for (;;) {
        std::vector<pollfd> fds;
        for (const Worker& worker : workers_) {
            for (int fd : {worker.process.Out(), worker.process.Err()}) {
                if (fd >= 0)
                    fds.push_back({fd, POLLIN, 0});
            }
        }
        if (!fds.empty())
            poll(fds.data(), fds.size(), 100);
        if (Interrupted()) {
            signal = InterruptSignal();
            ok = false;
            break;
        }
        int64_t drawn = 0;
        bool running = false;
        int finished = 0;
        for (Worker& worker : workers_) {
            Drain(worker);
            drawn += worker.drawn;
            ChildProcess& process = worker.process;
            // Done once it has exited and its pipes are read to the end.
            if (!process.Poll() || process.Out() >= 0 || process.Err() >= 0) {
                running = true;
                continue;
            }
            const int status = process.Status();
            if (process.Succeeded()) {
                if (!worker.counted) {
                    worker.counted = true;
                    ++finished;
                }
                continue;
            }
            std::string line = LastLine(worker.errText);
            if (line.empty())
                line = WIFSIGNALED(status)
                           ? "a render worker stopped on signal " + std::to_string(WTERMSIG(status))
                           : "a render worker failed";
            error = line;
            ok = false;
        }
        if (progress)
            progress(drawn);
        // A finished worker's place goes to the next part.
        for (; ok && finished > 0 && !pending_.empty(); --finished) {
            std::vector<std::string> args = std::move(pending_.back());
            pending_.pop_back();
            ok = Launch(args, error);
            running = ok;
        }
        if (!ok || !running)
            break;
        if (fds.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return ok;
}

void RenderWorkers::Stop()
{
    bool killed = false;
    for (Worker& worker : workers_) {
        if (!worker.process.Exited())
            worker.process.Signal(SIGTERM);
        else if (WIFSIGNALED(worker.process.Status()))
            killed = true;
    }
    // A moment to end on their own, then no choice.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (Worker& worker : workers_) {
        ChildProcess& process = worker.process;
        while (!process.Exited()) {
            if (process.Poll()) {
                // Killed from outside (by the kernel when out of memory): its copy stayed.
                killed = killed || WIFSIGNALED(process.Status());
            } else if (std::chrono::steady_clock::now() > deadline) {
                process.Signal(SIGKILL);
                process.Wait();
                killed = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    workers_.clear();
    pending_.clear();
    // A killed worker could not remove its private plug-in copy.
    if (killed)
        RemoveAbandonedPluginCopies();
}

}  // namespace lumor
