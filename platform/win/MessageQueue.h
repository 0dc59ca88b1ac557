// Internal to lumor_win: the message queue of one thread.
#pragma once

#include <lumor/Win.h>

#include <deque>
#include <mutex>

namespace lw {

class MessageQueue {
public:
    // The calling thread's queue, made on first use and kept for the process.
    static MessageQueue& ForThisThread();
    // SDL events may only be pumped on the thread that started SDL's video.
    static void MarkSdlThread();
    static bool IsSdlThread();

    // Any thread may post to a queue.
    void Post(const MSG& msg);
    // The first queued message that passes the filters (Win32 rules: window nullptr
    // takes every message, (HWND)-1 only thread messages; range 0..0 takes all; WM_QUIT
    // passes every filter).
    bool Take(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove);
    // Drops what was posted to a window that is gone, so a message never reaches
    // a window created later.
    void RemoveFor(HWND window);
    bool Empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<MSG> messages_;
};

}  // namespace lw
