/*
 * Splits a range over the calling thread and a pool that sleeps between stretches. Run publishes
 * the work under mutex_ and raises generation_; each Loop wakes on the new number, does its part
 * if it has one and counts running_ down, and the last one wakes Run.
 */
#include "host/app/WorkerThreads.h"

#include <algorithm>
#include <cassert>

namespace lumor {

WorkerThreads::WorkerThreads(int most) : most_(std::max(1, most)) {}

WorkerThreads::~WorkerThreads()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerThreads::Run(int64_t count, int parts, const Work& work)
{
    parts = std::clamp(parts, 1, most_);
    if (parts == 1) {
        work(0, count);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    assert(work_ == nullptr && "one stretch at a time");
    if (threads_.empty()) {
        for (int part = 1; part < most_; ++part)
            threads_.emplace_back([this, part] { Loop(part); });
    }
    work_ = &work;
    count_ = count;
    parts_ = parts;
    // Threads without a part count down too, so none is still on this stretch when the next one is
    // published.
    running_ = static_cast<int>(threads_.size());
    ++generation_;
    lock.unlock();
    started_.notify_all();
    work(0, count / parts);
    lock.lock();
    finished_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
}

void WorkerThreads::Loop(int part)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        started_.wait(lock, [&] { return closing_ || generation_ != seen; });
        if (closing_)
            return;
        seen = generation_;
        if (part < parts_) {
            const Work& work = *work_;
            // Neighbours share a bound, so nothing is skipped or done twice: 10 in 4 parts gives
            // [0,2), [2,5), [5,7), [7,10).
            const int64_t begin = count_ * part / parts_;
            const int64_t end = count_ * (part + 1) / parts_;
            lock.unlock();
            work(begin, end);
            lock.lock();
        }
        if (--running_ == 0)
            finished_.notify_one();
    }
}

}  // namespace lumor
