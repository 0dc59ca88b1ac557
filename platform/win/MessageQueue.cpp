/*
 * Gives each calling thread its own list of MSG records, which other threads can post to. Post
 * appends at the back and Take scans from the front, so the oldest message that passes the filters
 * is returned even when earlier ones stay queued. Each queue guards its messages with its own
 * mutex, while a separate mutex guards the list of queues. The SDL thread is one process-wide
 * mark, and IsSdlThread answers false until MarkSdlThread has run.
 */
#include "MessageQueue.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace lw {

namespace {

std::mutex queuesMutex;
// Queues live as long as the process: a window may hold a pointer to the queue of a
// thread that has ended.
std::vector<std::unique_ptr<MessageQueue>>& AllQueues()
{
    static auto* queues = new std::vector<std::unique_ptr<MessageQueue>>();
    return *queues;
}

std::thread::id sdlThread;
bool sdlThreadKnown = false;

bool Passes(const MSG& msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg.message == WM_QUIT)
        return true;
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (msg.hwnd != nullptr)
            return false;
    } else if (window != nullptr && msg.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    // Both ends are included: a range of 0x100 to 0x108 takes 0x108 and refuses 0x109.
    return msg.message >= filterMin && msg.message <= filterMax;
}

}  // namespace

MessageQueue& MessageQueue::ForThisThread()
{
    // Cached per thread, so the shared lock is taken just on a thread's first call. The unique_ptr
    // keeps the queue's address fixed while the vector grows.
    thread_local MessageQueue* queue = nullptr;
    if (queue == nullptr) {
        std::lock_guard<std::mutex> lock(queuesMutex);
        AllQueues().push_back(std::make_unique<MessageQueue>());
        queue = AllQueues().back().get();
    }
    return *queue;
}

void MessageQueue::MarkSdlThread()
{
    sdlThread = std::this_thread::get_id();
    sdlThreadKnown = true;
}

bool MessageQueue::IsSdlThread()
{
    return sdlThreadKnown && sdlThread == std::this_thread::get_id();
}

void MessageQueue::Post(const MSG& msg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(msg);
}

bool MessageQueue::Take(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (!Passes(*it, window, filterMin, filterMax))
            continue;
        *msg = *it;
        if (remove)
            messages_.erase(it);
        return true;
    }
    return false;
}

void MessageQueue::RemoveFor(HWND window)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                   [window](const MSG& m) { return m.hwnd == window; }),
                    messages_.end());
}

bool MessageQueue::Empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.empty();
}

}  // namespace lw
