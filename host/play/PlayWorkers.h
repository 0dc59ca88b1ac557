// Live frames drawn by worker processes, every K-th frame each. A single GL context on
// llvmpipe cannot keep the machine busy, and the contexts of one process share one set of
// raster threads; separate processes do not.
//
// Every worker runs this program with the plug-in headless, as a render does, from the
// run's private settings. Each is handed every frame's input (its number, the clock value
// and the spectrum): worker i draws the frames n with n % K == i and steps the others in
// discard mode, so its plug-in is in exactly the state one context drawing every frame
// would be in. The pictures come back through shared memory, a few slots a worker, with a
// short message naming the slot. The workers die with this process.
#pragma once

#include "host/app/ChildProcess.h"
#include "host/app/HostOptions.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace lumor {

class PlayWorkers {
public:
    struct Setup {
        std::string program;  // the program the workers run; empty: this one
        std::string pluginPath;
        // The settings file each worker's private copy starts from: the run's own copy.
        std::string settingsFrom;
        uint32_t clockStart = 0;  // the clock the plug-in read when it started
        int count = 2;
        FrameSize size;  // 0 by 0: the size in the settings
    };
    // Values of the plug-in's settings, as the private copy holds them.
    using Values = std::vector<std::pair<std::string, int>>;

    PlayWorkers() = default;
    ~PlayWorkers();
    PlayWorkers(const PlayWorkers&) = delete;
    PlayWorkers& operator=(const PlayWorkers&) = delete;

    // Starts the workers; false with one line.
    bool Start(const Setup& setup, std::string& error);
    bool IsRunning() const { return !workers_.empty(); }
    int Count() const { return static_cast<int>(workers_.size()); }

    // Frame `frame`'s input for every worker; frames go in order from 0.
    bool Feed(int64_t frame, uint32_t clockMs, const uint8_t* spectrum, std::string& error);
    // From the next frame fed on, the workers' plug-ins run with `values` written into
    // their settings, started anew as the visible one is for a change of shape.
    bool Change(const Values& values, std::string& error);
    // From the next frame fed on, the workers' plug-ins hold `values` as the visible one
    // does once its dialog has set them (RenderSession::Keep), without starting anew.
    bool Keep(const Values& values, std::string& error);

    struct Frame {
        int64_t number = -1;
        const uint8_t* rgba = nullptr;  // top row first; valid until Release
        int width = 0;
        int height = 0;
    };
    enum class Got { kNone, kFrame, kFailed };
    // The next frame in order, waiting at most `timeoutMs` for it (-1: until it comes).
    // kFailed with one line when a worker failed or ended.
    Got Next(Frame& frame, int timeoutMs, std::string& error);
    // Hands the slot of the frame Next gave back to its worker.
    void Release();
    // Frames fed and not yet given out by Next.
    int64_t Pending() const { return fed_ - next_; }

    // Ends the workers, waiting a moment for each to remove its copy.
    void Stop();

private:
    struct Ready {
        int64_t frame;
        int slot;
        int width;
        int height;
    };
    struct Worker {
        ChildProcess process;
        int channel = -1;     // the process's
        std::string in;       // bytes read, not yet a whole message
        std::deque<int> fds;  // descriptors received, in order
        uint8_t* slots = nullptr;
        size_t mapped = 0;
        size_t slotBytes = 0;
        int slotCount = 0;
        int width = 0;
        int height = 0;
        std::deque<Ready> ready;
        std::string failure;
        bool ended = false;
    };
    bool Read(Worker& worker);
    bool Send(Worker& worker, int type, const void* data, size_t size, std::string& error);
    bool SendValues(int type, const Values& values, std::string& error);

    std::vector<Worker> workers_;
    std::vector<std::string> env_;
    int64_t fed_ = 0;
    int64_t next_ = 0;
    int releaseWorker_ = -1;
    int releaseSlot_ = -1;
};

// Memory one play worker takes for pictures of `pixels`, in bytes, as a bound.
int64_t PlayWorkerBytes(int64_t pixels);
// The workers play mode draws with on `cores` for pictures of `pixels`, as many as
// `availableBytes` holds (-1: not known); 1 is none, the plug-in drawing itself. Two cores
// give one process all a frame can use.
int DefaultPlayWorkers(int cores, int64_t pixels, int64_t availableBytes);
// The count play mode uses: LUMOR_PLAY_WORKERS when it is set to a count, else the
// default for this process's cores.
int PlayWorkerCount(int64_t pixels);
// The same for pictures of the size the settings file `settings` gives.
int PlayWorkerCount(const std::string& settings);
constexpr int kMaxPlayWorkers = 8;

// The worker's side, for a process of this program started by PlayWorkers: `channel` is
// the socket to its parent. Returns the exit code.
int RunPlayWorker(int channel);

}  // namespace lumor
