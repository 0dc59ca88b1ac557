// A private connection to the session bus, served on a thread of its own. The connection
// is touched only on that thread, inside the handlers; other threads keep their own
// locked state and call Wake() so the handlers look at it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct sd_bus;

namespace lumor {

struct SdBusApi;

class BusThread {
public:
    struct Handlers {
        // Once connected: exports objects, adds matches, makes the first calls. False
        // (with `error`) ends the thread.
        std::function<bool(const SdBusApi&, sd_bus*, std::string& error)> start;
        // After each Wake() and each batch of the bus's own traffic.
        std::function<void(const SdBusApi&, sd_bus*)> woken;
        // Last, still connected: drops what `start` made.
        std::function<void()> stop;
    };

    // `purpose` begins the one warning said when the bus fails during the run ("MPRIS").
    explicit BusThread(std::string purpose) : purpose_(std::move(purpose)) {}
    ~BusThread() { Stop(); }
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Starts the thread when libsystemd can be loaded. Where no session bus answers, the
    // thread ends at once and quietly: a desktop without one is ordinary.
    void Start(Handlers handlers);
    void Wake();
    // Ends the thread and the connection without waiting on the bus: messages not yet
    // written are dropped.
    void Stop();
    // Warned once, from the bus thread; then the connection closes and the run goes on.
    void Fail(const std::string& line);

private:
    void Run(const SdBusApi& api);

    std::string purpose_;
    Handlers handlers_;
    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    bool failed_ = false;  // bus thread only
};

}  // namespace lumor
