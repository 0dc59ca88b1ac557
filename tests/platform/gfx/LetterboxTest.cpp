// Where the presented picture stands in a window of another shape.
#include "platform/gfx/Letterbox.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(Letterbox, ThePictureKeepsItsProportionsCentredBetweenBlackBars)
{
    struct Case {
        int pictureW, pictureH, areaW, areaH;
        lg::Letterbox expected;
    };
    const Case cases[] = {
        {800, 600, 1920, 1080, {240, 0, 1440, 1080}},  // 4:3 on 16:9: bars left and right
        {1280, 720, 1024, 768, {0, 96, 1024, 576}},    // 16:9 on 4:3: bars above and below
        {800, 600, 800, 600, {0, 0, 800, 600}},        // same size: no bar
        {640, 480, 1600, 1200, {0, 0, 1600, 1200}},    // same shape, scaled
        {800, 600, 1366, 768, {171, 0, 1024, 768}},    // an odd margin rounds down on the left
        {1000, 1, 300, 200, {0, 99, 300, 1}},          // never thinner than a pixel
        {1, 16384, 16384, 16384, {8191, 0, 1, 16384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pictureW << "x" << c.pictureH << " in " << c.areaW << "x" << c.areaH);
        const lg::Letterbox box = lg::Letterbox::Fit(c.pictureW, c.pictureH, c.areaW, c.areaH);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.width, c.expected.width);
        EXPECT_EQ(box.height, c.expected.height);
        EXPECT_EQ(box.Fills(c.areaW, c.areaH), box.width == c.areaW && box.height == c.areaH);
    }
}

TEST(Letterbox, AnEmptyPictureOrWindowGivesAnEmptyBox)
{
    for (const auto& [pw, ph, aw, ah] : {std::array{0, 600, 800, 600}, std::array{800, 600, 0, 0},
                                         std::array{800, -1, 800, 600}}) {
        const lg::Letterbox box = lg::Letterbox::Fit(pw, ph, aw, ah);
        EXPECT_EQ(box.width, 0);
        EXPECT_EQ(box.height, 0);
    }
}

}  // namespace
