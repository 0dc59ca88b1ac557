// The host's panels drawn over the plug-in's real picture: each stays inside the top band
// at every size, and text is fitted to the room it has.
#include "host/OfflineRenderer.h"
#include "host/screen/OverlayPanels.h"
#include "host/video/PngWriter.h"

#include <lumor/Overlay.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using lumor::BandRect;
using lumor::TopBand;

// One picture copied out of the renderer: rows from the top with no padding, four bytes a pixel,
// so row y starts at byte y * width * 4. A frame that was never delivered keeps width 0 and no
// bytes.
struct Frame {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
};

using Overlay = std::function<void(int64_t frame, unsigned width, unsigned height)>;

// The first `count` frames of the synthetic spectrum at `width` x `height`, with `overlay`
// drawn over each: one start of the plug-in for several pictures.
std::vector<Frame> RenderFrames(int width, int height, int count, Overlay overlay)
{
    lumor::OfflineRenderer::Job job;
    job.pluginPath = std::string(LUMOR_BIN_DIR) + "/Lumor.so";
    // Starting at 0 makes the index given to the callback also the place in `frames`.
    job.range = {0, count};
    job.size = {width, height};
    job.progress = false;
    job.overlay = std::move(overlay);
    std::vector<Frame> frames(static_cast<size_t>(count));
    std::string error;
    const bool ok = lumor::OfflineRenderer(job).Run(
        [&](int64_t index, const uint8_t* rgba, int w, int h, std::string&) {
            Frame& frame = frames.at(static_cast<size_t>(index));
            // Copied, because the pictures are compared after Run has returned and the renderer's
            // buffer is not counted on to last that long.
            frame.rgba.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
            frame.width = w;
            frame.height = h;
            return true;
        },
        error);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return the frames.
    EXPECT_TRUE(ok) << error;
    return frames;
}

// The rows where the frames differ, as [first, last]; {-1, -1} when identical.
std::pair<int, int> ChangedRows(const Frame& a, const Frame& b)
{
    std::pair<int, int> rows{-1, -1};
    const size_t row = size_t(a.width) * 4;
    // Pictures of different byte counts are not compared, so memcmp cannot read past the shorter
    // one; they give {-1, -1}, as identical ones do.
    for (int y = 0; y < a.height && a.rgba.size() == b.rgba.size(); ++y)
        if (std::memcmp(a.rgba.data() + y * row, b.rgba.data() + y * row, row) != 0) {
            // The first differing row is set once and the last moves on with each later one; rows
            // between the two may still be equal.
            if (rows.first < 0)
                rows.first = y;
            rows.second = y;
        }
    return rows;
}

// Saves a picture for a person to look at, only when LUMOR_TEST_PNG_DIR is set. A failed write
// does not fail the test: the result and the error text are both dropped.
void Keep(const Frame& frame, const std::string& name)
{
    if (const char* dir = std::getenv("LUMOR_TEST_PNG_DIR")) {
        std::string error;
        lumor::WritePng(std::string(dir) + "/" + name + ".png", frame.rgba.data(), frame.width,
                        frame.height, error);
    }
}

TEST(OverlayPanels, EachPanelChangesOnlyTheTopBandAtEverySize)
{
    // Accents, dash and apostrophe take several bytes each in UTF-8, so the cut is also tried on
    // text that is not plain ASCII.
    const std::string line =
        "Les Ondes \u2013 Tour de l\u2019\u00C9t\u00E9, \u00E9tape 1 (a title long enough to be "
        "cut at the narrow sizes)";
    const struct {
        const char* name;
        std::function<void(const BandRect&)> draw;
    } panels[] = {
        {"help",
         [](const BandRect& band) { lumor::DrawKeysHelp(band, lumor::KeysHelp(false, true)); }},
        {"help-live",
         [](const BandRect& band) { lumor::DrawKeysHelp(band, lumor::KeysHelp(true, false)); }},
        {"track",
         [&](const BandRect& band) {
             lumor::DrawTrackPanel(band, line, "1:02:03 / 1:10:00",
                                   "\u25AE\u25AE paused   volume 35%   shuffle");
         }},
        {"title-card", [&](const BandRect& band) { lumor::DrawTitleCard(band, line); }},
    };
    const struct {
        int width;
        int height;
    } sizes[] = {{640, 480}, {800, 600}, {1280, 720}, {1920, 1080}, {320, 240}};
    // One frame for each panel, so a single run of the plug-in covers them all at one size.
    const int count = static_cast<int>(std::size(panels));
    for (const auto& size : sizes) {
        // Frame i has panel i over it.
        const std::vector<Frame> plain = RenderFrames(size.width, size.height, count, {});
        // A second run of the same frames. The comparison rests on the plug-in drawing the same
        // bytes for the same frame index in both runs, so that any difference comes from the
        // panel.
        const std::vector<Frame> drawn = RenderFrames(size.width, size.height, count,
                                                      [&](int64_t frame, unsigned w, unsigned h) {
                                                          panels[frame].draw(TopBand(w, h));
                                                      });
        // A failed render leaves width 0, and this stops the test before empty pictures are
        // compared.
        ASSERT_EQ(plain[0].width, size.width);
        for (size_t i = 0; i < std::size(panels); ++i) {
            const std::string name = std::string(panels[i].name) + "-" + std::to_string(size.width);
            Keep(drawn[i], name);
            const std::pair<int, int> rows = ChangedRows(plain[i], drawn[i]);
            // -1 would mean that the panel drew nothing.
            EXPECT_GE(rows.first, 0) << name << " shows";
            // At 640x480 the limit is 480 / 4 = 120, so row 119 is the last that may change; at
            // 320x240 it is row 59.
            EXPECT_LT(rows.second, size.height / 4) << name << " stays in the top band";
        }
    }
}

TEST(OverlayPanels, TheTitleCardShowsOnlyInTheFirstSecondsAndInsideTheCroppedPicture)
{
    // Each case is drawn over one frame of the render, as the title card of its frame.
    const struct {
        int64_t frame;
        bool cropped;
        int firstRow;  // -1: nothing drawn
        // Exclusive: with 150, row 149 is the last that may change.
        int lastRow;
    } cases[] = {
        {0, false, 0, 150},
        {239, false, 0, 150},      // 3.98 s at 60 fps
        {240, false, -1, -1},      // 4 s
        {0, true, 150, 150 + 75},  // the top eighth of the middle band that --crop keeps
    };
    const int count = static_cast<int>(std::size(cases));
    // With 600 rows a quarter of the height is 150, the limit used by the uncropped cases.
    const std::vector<Frame> plain = RenderFrames(400, 600, count, {});
    const std::vector<Frame> drawn =
        RenderFrames(400, 600, count, [&](int64_t frame, unsigned w, unsigned h) {
            // The render's own frame number, 0 to 3, only picks the case. The card is told the
            // case's frame number instead, so frame 239 is tried without rendering 240 pictures.
            lumor::DrawRenderTitleCard(cases[frame].frame, 60, w, h, cases[frame].cropped,
                                       "artist \u2013 title");
        });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::pair<int, int> rows = ChangedRows(plain[i], drawn[i]);
        // Nothing may have changed here, so the range checks below do not apply.
        if (c.firstRow < 0) {
            EXPECT_EQ(rows.first, -1) << "frame " << c.frame;
            continue;
        }
        EXPECT_GE(rows.first, c.firstRow) << "frame " << c.frame;
        EXPECT_GE(rows.second, rows.first) << "frame " << c.frame;
        EXPECT_LT(rows.second, c.lastRow) << "frame " << c.frame;
    }
}

TEST(OverlayPanels, FitTextCutsAtCharactersWithAnEllipsis)
{
    // Width of the whole text at size 20. The cases and the loop below are set against it, so they
    // hold whatever the font's measures are.
    float full = 0;
    lg::OverlayTextSize("\u00C9t\u00E9 \u00E0 Paris", 20, &full, nullptr);
    const struct {
        float room;
        std::string expected;
    } cases[] = {
        {full + 1, "\u00C9t\u00E9 \u00E0 Paris"},
        {1000, "\u00C9t\u00E9 \u00E0 Paris"},
        {0.5f, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumor::FitText("\u00C9t\u00E9 \u00E0 Paris", 20, c.room), c.expected) << c.room;

    // Cut short, it ends in the ellipsis, fits, and never splits a character.
    for (float room = 30; room < full; room += 7) {
        const std::string cut = lumor::FitText("\u00C9t\u00E9 \u00E0 Paris", 20, room);
        // The ellipsis is three bytes in UTF-8. A shorter result would make size() - 3 wrap round,
        // hence ASSERT.
        ASSERT_GE(cut.size(), 3u) << room;
        EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026") << room;
        const std::string kept = cut.substr(0, cut.size() - 3);
        const std::string text = "\u00C9t\u00E9 \u00E0 Paris";
        // What stands before the ellipsis must be an unchanged beginning of the text.
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << cut;
        // Looks at the first byte left out. Continuation bytes in UTF-8 have the form 10xxxxxx:
        // cutting the first letter, C3 89, after C3 would leave 89, and 89 & C0 is 80, which
        // fails.
        EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80)
            << "split at " << kept.size();
        float width = 0;
        lg::OverlayTextSize(cut.c_str(), 20, &width, nullptr);
        // Measured with the ellipsis included, since that is what gets drawn.
        EXPECT_LE(width, room) << cut;
    }
}

}  // namespace
