// Where the frame window opens: centred on a screen, shrunk in proportion to fit it.
#include "host/plugin/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

using lumor::WindowPlace;
using lumor::WindowPlacement;

constexpr WindowPlacement::Frame kFrame{4, 23, 4, 4};

TEST(WindowPlacement, ANewWindowIsCentredAndShrunkInProportionToFitTheScreen)
{
    struct Case {
        const char* what;
        int width, height;
        RECT work;
        WindowPlace expected;
    };
    const Case cases[] = {
        {"fits: centred, its size kept", 800, 600, {0, 0, 1280, 720}, {236, 46, 800, 600}},
        {"too wide and tall for a small screen", 1920, 1080, {0, 0, 1366, 768}, {20, 0, 1317, 741}},
        {"too tall only", 800, 1000, {0, 0, 1920, 700}, {687, 0, 538, 673}},
        {"on a second screen, below a panel",
         800,
         600,
         {1920, 32, 3200, 1024},
         {2156, 214, 800, 600}},
        {"a screen smaller than any frame", 800, 600, {0, 0, 4, 4}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowPlace got = WindowPlacement::Centred(c.width, c.height, c.work, kFrame);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        if (c.work.right - c.work.left > 8 + 1) {
            EXPECT_TRUE(WindowPlacement::Fits(got, c.work, kFrame));
        }
    }
}

TEST(WindowPlacement, AKeptPlaceFitsOnlyWhollyOnTheScreen)
{
    const RECT screen{0, 0, 1366, 768};
    struct Case {
        WindowPlace place;
        bool fits;
    };
    const Case cases[] = {
        {{0, 0, 1358, 741}, true},       // exactly the screen, frame and all
        {{1, 0, 1358, 741}, false},      // a pixel past the right edge
        {{0, 0, 1358, 742}, false},      // and past the bottom
        {{-10, 100, 400, 300}, false},   // past the left
        {{2000, 100, 400, 300}, false},  // on a screen that is gone
        {{10, 10, 0, 300}, false},       // no size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.x << "," << c.place.y << " " << c.place.width
                                        << "x" << c.place.height);
        EXPECT_EQ(WindowPlacement::Fits(c.place, screen, kFrame), c.fits);
    }
}

}  // namespace
