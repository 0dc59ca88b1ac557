/*
 * Moves frame buffers round a loop: Acquire takes a free one, Submit queues it with its frame
 * number, and a thread in Work passes it to the sink and frees it again. One mutex guards the
 * lists and flags. Finish lets the queue run empty before it joins the threads.
 */
#include "host/render/FramePipeline.h"

#include <algorithm>
#include <cassert>

namespace lumor {

FramePipeline::FramePipeline(int threads, int buffers, Sink sink) : sink_(std::move(sink))
{
    assert(threads >= 1);
    // The queue is fixed-size, so std::deque's blocks are reused after the first frames.
    storage_.resize(static_cast<size_t>(std::max(buffers, threads)));
    // free_ and queue_ hold pointers into storage_, so it must not be resized from here on.
    for (std::vector<uint8_t>& buffer : storage_)
        free_.push_back(&buffer);
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

FramePipeline::~FramePipeline()
{
    std::string ignored;
    Finish(ignored);
}

std::vector<uint8_t>* FramePipeline::Acquire()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || !free_.empty(); });
    if (failed_)
        return nullptr;
    std::vector<uint8_t>* buffer = free_.back();
    free_.pop_back();
    return buffer;
}

void FramePipeline::Submit(std::vector<uint8_t>* buffer, int64_t frame, int width, int height)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({buffer, frame, width, height});
    }
    // The drawing side and the sink threads wait on this one condition, so waking a single waiter
    // could pick one with nothing to do.
    changed_.notify_all();
}

void FramePipeline::Release(std::vector<uint8_t>* buffer)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(buffer);
    }
    changed_.notify_all();
}

void FramePipeline::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        // Closing ends a thread only once the queue is empty, so frames queued earlier still get
        // their turn.
        if (queue_.empty())
            return;
        Item item = queue_.front();
        queue_.pop_front();
        bool ok = !failed_;
        std::string error;
        if (ok) {
            // Unlocked while the sink runs, so sinks can overlap one another and the drawing.
            lock.unlock();
            ok = sink_(item.frame, item.buffer->data(), item.width, item.height, error);
            lock.lock();
        }
        free_.push_back(item.buffer);
        if (!ok && !failed_) {
            failed_ = true;
            error_ = error;
        }
        changed_.notify_all();
    }
}

bool FramePipeline::Finish(std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    if (failed_)
        error = error_;
    return !failed_;
}

}  // namespace lumor
