// The one thread the plug-in runs on in a process that hosts the element. The windowing
// platform keeps the thread that first starts SDL as its own for good, and a GL context
// is current on one thread, so every element's plug-in work runs here, never on the
// pipeline's streaming threads or the application's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace lumor {

class RenderThread {
public:
    // Started on first use; it lives as long as the process.
    static RenderThread& Get();

    // Runs `task` on the thread and waits for it; then `then`, without waiting, before
    // any later task. One caller at a time; never from a task.
    void Run(const std::function<void()>& task, std::function<void()> then = {});

private:
    RenderThread();
    void Loop();

    std::mutex callers_;  // held by the caller whose task runs
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* task_ = nullptr;
    std::function<void()> then_;
    uint64_t posted_ = 0;
    uint64_t finished_ = 0;
};

}  // namespace lumor
