// A fixed set of threads that share out one stretch of work at a time. Made once and
// reused, so work that comes in many short stretches does not start and end a thread
// for each: on a machine with many cores the kernel's cost of that came near the work's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumor {

class WorkerThreads {
public:
    using Work = std::function<void(int64_t begin, int64_t end)>;

    // Up to `most` parts at once: the calling thread's and `most` - 1 threads of its own,
    // started on first use.
    explicit WorkerThreads(int most);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs work(begin, end) over [0, count) in `parts` contiguous parts (at most `most`),
    // the first on the calling thread, and returns when all are done. One call at a time.
    void Run(int64_t count, int parts, const Work& work);

private:
    void Loop(int part);

    const int most_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const Work* work_ = nullptr;
    int64_t count_ = 0;
    int parts_ = 0;
    int running_ = 0;          // threads still on the current stretch
    uint64_t generation_ = 0;  // stretches handed out so far
    bool closing_ = false;
};

}  // namespace lumor
