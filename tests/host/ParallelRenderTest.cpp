// How a render is cut into the parts its workers draw.
#include "host/render/RenderParts.h"
#include "host/render/RenderWorkers.h"

#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

using lumor::FrameRange;
using lumor::SplitRange;

namespace {

std::vector<std::pair<int64_t, int64_t>> Bounds(const std::vector<FrameRange>& parts)
{
    std::vector<std::pair<int64_t, int64_t>> bounds;
    for (const FrameRange& part : parts)
        bounds.emplace_back(part.first, part.last);
    return bounds;
}

}  // namespace

TEST(SplitRange, PartsAreContiguousAlignedAndCoverTheRange)
{
    struct Case {
        FrameRange range;
        int jobs;
        int64_t align;
        std::vector<std::pair<int64_t, int64_t>> parts;
    };
    const Case cases[] = {
        {{0, 120}, 4, 1, {{0, 30}, {30, 60}, {60, 90}, {90, 120}}},
        {{0, 250}, 4, 1, {{0, 62}, {62, 125}, {125, 187}, {187, 250}}},
        {{201, 250}, 3, 1, {{201, 217}, {217, 233}, {233, 250}}},
        // Video parts begin on run boundaries counted from the range's start.
        {{0, 1200}, 4, 240, {{0, 240}, {240, 720}, {720, 960}, {960, 1200}}},
        {{100, 700}, 2, 240, {{100, 340}, {340, 700}}},
        // Shorter than a run: one part whatever the jobs.
        {{0, 200}, 4, 240, {{0, 200}}},
        {{5, 7}, 8, 1, {{5, 6}, {6, 7}}},
        {{0, 10}, 1, 1, {{0, 10}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bounds(SplitRange(c.range, c.jobs, c.align)), c.parts)
            << c.range.first << ":" << c.range.last << " jobs " << c.jobs;
    }
}

TEST(SplitRangeEvery, PartsOfWholeRunsAndTheRestLast)
{
    struct Case {
        FrameRange range;
        int64_t partFrames;
        int64_t align;
        std::vector<std::pair<int64_t, int64_t>> parts;
    };
    const Case cases[] = {
        {{0, 1200}, 480, 240, {{0, 480}, {480, 960}, {960, 1200}}},
        // Taken to the nearest whole run, at least one.
        {{0, 1200}, 300, 240, {{0, 240}, {240, 480}, {480, 720}, {720, 960}, {960, 1200}}},
        {{0, 1200}, 400, 240, {{0, 480}, {480, 960}, {960, 1200}}},
        {{0, 500}, 1, 240, {{0, 240}, {240, 480}, {480, 500}}},
        {{100, 400}, 10000, 240, {{100, 400}}},
        {{100, 400}, 240, 240, {{100, 340}, {340, 400}}},
        {{3, 10}, 3, 1, {{3, 6}, {6, 9}, {9, 10}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bounds(lumor::SplitRangeEvery(c.range, c.partFrames, c.align)), c.parts)
            << c.range.first << ":" << c.range.last << " by " << c.partFrames;
    }
}

TEST(QueueParts, LongPartsFirstThenOneUnitForEachWorker)
{
    struct Case {
        FrameRange range;
        int jobs;
        int64_t unit;
        std::vector<std::pair<int64_t, int64_t>> parts;
    };
    const Case cases[] = {
        // 10 runs, 2 workers: 8 runs in two long parts, then one run each.
        {{0, 2400}, 2, 240, {{0, 960}, {960, 1920}, {1920, 2160}, {2160, 2400}}},
        // 7 runs and a rest from frame 100 for 3 workers; runs count from the start.
        {{100, 2000},
         3,
         240,
         {{100, 340}, {340, 820}, {820, 1300}, {1300, 1540}, {1540, 1780}, {1780, 2000}}},
        // At most two units a worker: each unit a part.
        {{0, 960}, 2, 240, {{0, 240}, {240, 480}, {480, 720}, {720, 960}}},
        {{0, 200}, 4, 240, {{0, 200}}},
        {{0, 10}, 1, 240, {{0, 10}}},
        {{0, 2400}, 1, 240, {{0, 2160}, {2160, 2400}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bounds(lumor::QueueParts(c.range, c.jobs, c.unit)), c.parts)
            << c.range.first << ":" << c.range.last << " jobs " << c.jobs;
    }
    // PNG frames are cut anywhere: short ranges still give each worker a part.
    EXPECT_EQ(lumor::QueueUnit({0, 250}, 4, 60, false), 63);
    EXPECT_EQ(lumor::QueueUnit({0, 25000}, 4, 60, false), 240);
    EXPECT_EQ(lumor::QueueUnit({0, 100}, 4, 30, true), 120);
    EXPECT_EQ(lumor::QueueParts({201, 250}, 3, lumor::QueueUnit({201, 250}, 3, 60, false)).size(),
              3u);
}

// The default follows the cores, and the memory when it is short: a picture too big for
// more than one worker gets one.
TEST(DefaultRenderJobs, OneACoreAsMemoryAllows)
{
    const int cores = lumor::UsableCores();
    const int64_t available = lumor::AvailableMemory();
    const int64_t small = 160 * 120;
    if (available < 0 || available / lumor::RenderWorkerBytes(small) >= cores) {
        EXPECT_EQ(lumor::DefaultRenderJobs(small), cores);
    }
    EXPECT_LE(lumor::DefaultRenderJobs(int64_t{kMaxOutputSize} * kMaxOutputSize), cores);
    if (available >= 0) {
        const int64_t huge = available / 350;  // one worker's pictures alone fill the memory
        EXPECT_EQ(lumor::DefaultRenderJobs(huge), 1);
    }
}
