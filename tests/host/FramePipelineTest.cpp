// The pipeline between the drawing thread and the sinks: order, every frame once, and a
// failing sink that stops the render with its own error.
#include "host/render/FramePipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using lumor::FramePipeline;

namespace {

// Draws `count` frames the way the offline renderer does: each buffer holds its number.
// Returns the frame at which Acquire() gave up, or `count`.
int64_t Feed(FramePipeline& pipeline, int64_t count)
{
    for (int64_t frame = 0; frame < count; ++frame) {
        std::vector<uint8_t>* buffer = pipeline.Acquire();
        if (!buffer)
            return frame;
        buffer->assign(4, static_cast<uint8_t>(frame));
        pipeline.Submit(buffer, frame, 1, 1);
    }
    return count;
}

}  // namespace

TEST(FramePipeline, OneThreadSeesEveryFrameInOrderWithItsPixels)
{
    std::vector<int64_t> seen;
    bool pixelsMatch = true;
    FramePipeline pipeline(1, 3, [&](int64_t frame, const uint8_t* rgba, int, int, std::string&) {
        seen.push_back(frame);
        pixelsMatch &= rgba[0] == static_cast<uint8_t>(frame);
        return true;
    });
    EXPECT_EQ(Feed(pipeline, 200), 200);
    std::string error;
    EXPECT_TRUE(pipeline.Finish(error));
    ASSERT_EQ(seen.size(), 200u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], static_cast<int64_t>(i));
    EXPECT_TRUE(pixelsMatch);
}

TEST(FramePipeline, SeveralThreadsSeeEveryFrameOnce)
{
    std::mutex mutex;
    std::multiset<int64_t> seen;
    std::atomic<bool> pixelsMatch{true};
    FramePipeline pipeline(4, 6, [&](int64_t frame, const uint8_t* rgba, int, int, std::string&) {
        if (rgba[3] != static_cast<uint8_t>(frame))
            pixelsMatch = false;
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(frame);
        return true;
    });
    EXPECT_EQ(Feed(pipeline, 500), 500);
    std::string error;
    EXPECT_TRUE(pipeline.Finish(error));
    EXPECT_EQ(seen.size(), 500u);
    for (int64_t frame = 0; frame < 500; ++frame)
        EXPECT_EQ(seen.count(frame), 1u) << frame;
    EXPECT_TRUE(pixelsMatch);
}

TEST(FramePipeline, AFailingSinkStopsTheFeedAndGivesItsError)
{
    FramePipeline pipeline(2, 4, [&](int64_t frame, const uint8_t*, int, int, std::string& error) {
        if (frame == 10) {
            error = "disk full";
            return false;
        }
        return true;
    });
    const int64_t stopped = Feed(pipeline, 10000);
    EXPECT_LT(stopped, 10000);
    std::string error;
    EXPECT_FALSE(pipeline.Finish(error));
    EXPECT_EQ(error, "disk full");
}
