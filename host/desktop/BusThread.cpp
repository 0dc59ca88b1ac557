#include "host/desktop/BusThread.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/desktop/SdBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lumor {

#ifdef LUMOR_HAVE_SDBUS

void BusThread::Start(Handlers handlers)
{
    if (thread_.joinable())
        return;
    const SdBusApi* api = LoadSdBus();
    if (!api)
        return;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return;
    handlers_ = std::move(handlers);
    stopping_ = false;
    thread_ = std::thread([this, api] { Run(*api); });
}

void BusThread::Wake()
{
    if (wakeFd_ < 0)
        return;
    const uint64_t one = 1;
    // A full counter already means "look"; nothing is lost when the write fails.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void BusThread::Stop()
{
    if (thread_.joinable()) {
        stopping_ = true;
        Wake();
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

void BusThread::Fail(const std::string& line)
{
    // The run goes on without the bus, so it is a warning; after Ctrl-C the main thread
    // says the one line.
    if (!failed_ && !Interrupted())
        Warn(purpose_ + ": " + line);
    failed_ = true;
}

namespace {

int PollTimeoutMs(const SdBusApi& api, sd_bus* bus)
{
    uint64_t until = 0;  // CLOCK_MONOTONIC microseconds
    if (api.sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    if (until <= nowUs)
        return 0;
    const uint64_t ms = (until - nowUs + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

void BusThread::Run(const SdBusApi& api)
{
    sd_bus* bus = nullptr;
    // No address, no socket, nobody listening: there is no session bus, and that is said
    // by nothing.
    if (api.sd_bus_open_user(&bus) < 0 || !bus)
        return;
    std::string error;
    bool running = handlers_.start(api, bus, error);
    if (!running)
        Fail(error);
    while (running && !stopping_ && !failed_) {
        if (handlers_.woken)
            handlers_.woken(api, bus);
        int r = 0;
        while (!stopping_ && (r = api.sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) {
            // A bus that never let us in is no bus; one that goes away mid-run is said.
            if (r != -ECONNREFUSED && r != -ENOENT)
                Fail(std::string("the session bus connection ended: ") + std::strerror(-r));
            break;
        }
        if (stopping_ || failed_)
            break;
        const int events = api.sd_bus_get_events(bus);
        if (events < 0)
            break;
        pollfd fds[2] = {{api.sd_bus_get_fd(bus), static_cast<short>(events), 0},
                         {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, PollTimeoutMs(api, bus)) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
        }
    }
    if (handlers_.stop)
        handlers_.stop();
    api.sd_bus_close_unref(bus);
}

#else  // built without libsystemd's headers: never on a bus

void BusThread::Start(Handlers) {}
void BusThread::Wake() {}
void BusThread::Stop() {}
void BusThread::Fail(const std::string&) {}

#endif

}  // namespace lumor
