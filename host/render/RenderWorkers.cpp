#include "host/render/RenderWorkers.h"

#include "host/render/ControlGroup.h"
#include "host/app/Interruption.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/render/WorkerChannel.h"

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
#include <thread>

namespace lumor {
namespace {

constexpr size_t kLongestReport = 1 << 20;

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

bool RenderWorkers::Start(const std::vector<Spec>& specs, int running, std::string& error)
{
    running = std::clamp(running, 1, std::max(1, static_cast<int>(specs.size())));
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

    pending_.assign(specs.rbegin(), specs.rend());
    // Installed before the first worker, so an interrupt never leaves one behind.
    CatchInterrupts();
    for (int i = 0; i < running; ++i) {
        Spec spec = std::move(pending_.back());
        pending_.pop_back();
        if (!Launch(spec, error))
            return false;
    }
    return true;
}

bool RenderWorkers::Launch(const Spec& spec, std::string& error)
{
    ChildProcess::Options options;
    options.args = spec.args;
    options.environment = {lpThreads_};
    // Everything it has to say goes through the channel.
    options.out = ChildProcess::Stream::kDiscard;
    options.err = ChildProcess::Stream::kDiscard;
    options.channel = true;
    Worker worker;
    worker.name = spec.name;
    if (!worker.process.Start(options, error) || !WriteAll(worker.process.Channel(), spec.role)) {
        error = "cannot start the render workers: " +
                (error.empty() ? std::string("a worker took no role") : error);
        Stop();
        return false;
    }
    fcntl(worker.process.Channel(), F_SETFL, O_NONBLOCK);
    workers_.push_back(std::move(worker));
    return true;
}

void RenderWorkers::Drain(Worker& worker)
{
    char buffer[4096];
    while (worker.process.Channel() >= 0) {
        const ssize_t got = read(worker.process.Channel(), buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (got <= 0) {
            worker.process.CloseChannel();  // end of file, or an error that ends it alike
            break;
        }
        worker.pending.append(buffer, static_cast<size_t>(got));
        for (size_t end = worker.pending.find('\n'); end != std::string::npos;
             end = worker.pending.find('\n')) {
            Take(worker, worker.pending.substr(0, end));
            worker.pending.erase(0, end + 1);
        }
        // No report is this long; a worker that says so much is not one.
        if (worker.pending.size() > kLongestReport) {
            worker.pending.clear();
            if (worker.error.empty())
                worker.error = "its worker's reports cannot be read";
        }
    }
}

void RenderWorkers::Take(Worker& worker, const std::string& line)
{
    WorkerReport report;
    if (!ParseReport(line, report)) {
        if (worker.error.empty())
            worker.error = "its worker's reports cannot be read";
        return;
    }
    switch (report.kind) {
    case WorkerReport::Kind::kDrawn: worker.drawn = std::max(worker.drawn, report.drawn); break;
    case WorkerReport::Kind::kError:
        if (worker.error.empty())
            worker.error = report.line;
        break;
    case WorkerReport::Kind::kDone: worker.done = true; break;
    case WorkerReport::Kind::kWarning: break;  // the parent has warned of the same
    }
}

bool RenderWorkers::Succeeded(const Worker& worker, std::string& error)
{
    if (worker.process.Succeeded() && worker.done && worker.error.empty())
        return true;
    const int status = worker.process.Status();
    std::string line = worker.error;
    if (line.empty())
        line = WIFSIGNALED(status)
                   ? "its worker stopped on signal " + std::to_string(WTERMSIG(status))
                   : "its worker ended without finishing it";
    error = worker.name + ": " + line;
    return false;
}

bool RenderWorkers::Wait(const std::function<void(int64_t drawn)>& progress, std::string& error,
                         int& signal)
{
    signal = 0;
    bool ok = true;
    for (;;) {
        std::vector<pollfd> fds;
        for (const Worker& worker : workers_) {
            if (worker.process.Channel() >= 0)
                fds.push_back({worker.process.Channel(), POLLIN, 0});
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
            // Done once it has exited and its channel is read to the end.
            if (!worker.process.Poll() || worker.process.Channel() >= 0) {
                running = true;
            } else if (std::string line; !Succeeded(worker, line)) {
                if (ok)
                    error = line;  // the first to fail
                ok = false;
            } else if (!worker.counted) {
                worker.counted = true;
                ++finished;
            }
        }
        if (progress)
            progress(drawn);
        // A finished worker's place goes to the next part.
        for (; ok && finished > 0 && !pending_.empty(); --finished) {
            Spec spec = std::move(pending_.back());
            pending_.pop_back();
            ok = Launch(spec, error);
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
