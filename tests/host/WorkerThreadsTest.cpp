#include "host/app/WorkerThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

// Every index of every stretch is worked exactly once, however the stretch is cut, and
// one stretch is done before the next begins: the threads are reused, never left behind.
TEST(WorkerThreads, EachStretchIsCoveredOnceAndFinishedBeforeTheNext)
{
    lumor::WorkerThreads threads(4);
    struct Case {
        int64_t count;
        int parts;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {7, 3}, {1000, 4}, {1000, 9}, {1001, 1}, {5, 0}};
    for (int round = 0; round < 50; ++round) {
        for (const Case& c : cases) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
            std::atomic<int> calls{0};
            threads.Run(c.count, c.parts, [&](int64_t begin, int64_t end) {
                ++calls;
                for (int64_t i = begin; i < end; ++i)
                    ++hits[static_cast<size_t>(i)];
            });
            for (size_t i = 0; i < hits.size(); ++i)
                ASSERT_EQ(hits[i].load(), 1) << c.count << " in " << c.parts << ", index " << i;
            // More parts than threads are folded into as many as there are.
            EXPECT_EQ(calls.load(), std::clamp(c.parts, 1, 4));
        }
    }
}
