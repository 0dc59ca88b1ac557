#include "RenderThread.h"

#include <thread>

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
    std::thread([this] { Loop(); }).detach();
}

void RenderThread::Run(const std::function<void()>& task)
{
    std::lock_guard<std::mutex> caller(callers_);
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    task_ = nullptr;
}

void RenderThread::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return task_ != nullptr && !done_; });
        const std::function<void()>* task = task_;
        lock.unlock();
        (*task)();
        lock.lock();
        done_ = true;
        changed_.notify_all();
    }
}

}  // namespace lumor
