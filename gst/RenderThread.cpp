#include "RenderThread.h"

#include <malloc.h>

#include <thread>
#include <utility>

namespace lumor {

RenderThread& RenderThread::Get()
{
    // Never destroyed: at exit the thread may still wait for work, and a joinable
    // std::thread destroyed would end the process.
    static RenderThread* thread = new RenderThread();
    return *thread;
}

RenderThread::RenderThread()
{
    // The drawing frees large blocks and takes them again at every draw. A thread other
    // than the main one has a heap of its own, which glibc hands back to the system at
    // each free: a madvise and the page faults after it cost a fifth of every frame. So
    // the process keeps up to 64 MB of freed memory.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::thread([this] { Loop(); }).detach();
}

void RenderThread::Run(const std::function<void()>& task, std::function<void()> then)
{
    std::lock_guard<std::mutex> caller(callers_);
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    then_ = std::move(then);
    const uint64_t mine = ++posted_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return finished_ >= mine; });
}

void RenderThread::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t taken = 0;
    for (;;) {
        changed_.wait(lock, [&] { return posted_ > taken; });
        taken = posted_;
        const std::function<void()>* task = task_;
        std::function<void()> then = std::move(then_);
        task_ = nullptr;
        lock.unlock();
        (*task)();
        lock.lock();
        finished_ = taken;
        changed_.notify_all();
        if (then) {
            lock.unlock();
            then();
            lock.lock();
        }
    }
}

}  // namespace lumor
