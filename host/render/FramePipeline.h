// Hands drawn frames from the drawing thread to sink threads through a fixed set of
// frame buffers, so converting, encoding and writing a frame overlap the drawing of the
// next ones. The buffers are made once; a frame costs no allocation here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumor {

class FramePipeline {
public:
    using Sink = std::function<bool(int64_t frame, const uint8_t* rgba, int width, int height,
                                    std::string& error)>;

    // `threads` sink threads (at least 1); with one, the sink sees the frames in order.
    // `buffers` frames may be drawn ahead of the sinks (at least `threads`).
    FramePipeline(int threads, int buffers, Sink sink);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // A free buffer to draw the next frame into, waiting for one if all are in use.
    // Null once a sink has failed: the render should stop.
    std::vector<uint8_t>* Acquire();
    // Queues a buffer from Acquire() holding frame `frame`.
    void Submit(std::vector<uint8_t>* buffer, int64_t frame, int width, int height);
    // Hands back a buffer from Acquire() unused.
    void Release(std::vector<uint8_t>* buffer);
    // Waits for every queued frame and stops the threads. False with the first sink
    // error; frames queued after a failure are dropped.
    bool Finish(std::string& error);

private:
    struct Item {
        std::vector<uint8_t>* buffer;
        int64_t frame;
        int width;
        int height;
    };
    void Work();

    Sink sink_;
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<std::vector<uint8_t>*> free_;
    std::deque<Item> queue_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace lumor
