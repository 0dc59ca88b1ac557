// The host's panels drawn over the plug-in's real picture: each stays inside the top band
// at every size, and text is fitted to the room it has.
#include "host/render/OfflineRenderer.h"
#include "host/media/TrackInfo.h"
#include "host/screen/OverlayPanels.h"
#include "host/video/PngWriter.h"

#include <lumor/OverlayHooks.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using lumor::BandRect;
using lumor::TopBand;

// One rendered picture as packed RGBA: a pixel takes 4 bytes, a row width * 4, and row 0 is the
// top one. A frame the renderer never delivered keeps width 0 and no pixels.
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
    // Starting at 0 makes the index given to the callback the slot in the returned vector as well,
    // so callers can pair frame i with their own item i.
    job.range = {0, count};
    job.size = {width, height};
    job.progress = false;
    job.overlay = std::move(overlay);
    std::vector<Frame> frames(static_cast<size_t>(count));
    std::string error;
    const bool ok = lumor::OfflineRenderer(job).Run(
        [&](int64_t index, const uint8_t* rgba, int w, int h, std::string&) {
            // at() throws on an index outside 0 to count - 1 where [] would write past the vector.
            Frame& frame = frames.at(static_cast<size_t>(index));
            // Copied, so that the frame stays valid after the callback returns.
            frame.rgba.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
            frame.width = w;
            frame.height = h;
            return true;
        },
        error);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. After a failed render the caller still gets its vector, with the undelivered frames
    // empty.
    EXPECT_TRUE(ok) << error;
    return frames;
}

// The rows where the frames differ, as [first, last]; {-1, -1} when identical.
std::pair<int, int> ChangedRows(const Frame& a, const Frame& b)
{
    std::pair<int, int> rows{-1, -1};
    // Bytes in a row: at width 640 it is 2560, so row y starts at byte y * 2560 in both buffers.
    // Rows are read only when the buffers have the same size, which keeps memcmp inside both.
    const size_t row = size_t(a.width) * 4;
    for (int y = 0; y < a.height && a.rgba.size() == b.rgba.size(); ++y)
        if (std::memcmp(a.rgba.data() + y * row, b.rgba.data() + y * row, row) != 0) {
            // Set once, at the first difference, while the last row moves on with each later one.
            // Equal rows lying between the two count as part of the span.
            if (rows.first < 0)
                rows.first = y;
            rows.second = y;
        }
    return rows;
}

// Saves a picture for looking at, only when LUMOR_TEST_PNG_DIR names a folder. A failed write does
// not fail the test.
void Keep(const Frame& frame, const std::string& name)
{
    if (const char* dir = std::getenv("LUMOR_TEST_PNG_DIR")) {
        std::string error;
        lumor::WritePng(std::string(dir) + "/" + name + ".png", frame.rgba.data(), frame.width,
                        frame.height, error);
    }
}

// Each size is rendered twice, with and without the panels. The comparison relies on frame i
// having the same picture under it in both runs, so that every row that differs comes from the
// panel.
TEST(OverlayPanels, EachPanelChangesOnlyTheTopBandAtEverySize)
{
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
        {"notice", [&](const BandRect& band) { lumor::DrawNotice(band, "Chamfer City"); }},
        {"frame-rate", [&](const BandRect& band) { lumor::DrawCornerText(band, "60 fps"); }},
    };
    const struct {
        int width;
        int height;
    } sizes[] = {{640, 480}, {800, 600}, {1280, 720}, {1920, 1080}, {320, 240}};
    // One frame for each panel, so a new entry in the table is rendered and checked without other
    // changes.
    const int count = static_cast<int>(std::size(panels));
    for (const auto& size : sizes) {
        // Frame i has panel i over it.
        const std::vector<Frame> plain = RenderFrames(size.width, size.height, count, {});
        const std::vector<Frame> drawn = RenderFrames(size.width, size.height, count,
                                                      [&](int64_t frame, unsigned w, unsigned h) {
                                                          panels[frame].draw(TopBand(w, h));
                                                      });
        // Stops here if the render failed, since an empty frame has width 0.
        ASSERT_EQ(plain[0].width, size.width);
        for (size_t i = 0; i < std::size(panels); ++i) {
            const std::string name = std::string(panels[i].name) + "-" + std::to_string(size.width);
            Keep(drawn[i], name);
            const std::pair<int, int> rows = ChangedRows(plain[i], drawn[i]);
            // This check proves that something was drawn: with no difference both rows are -1,
            // which would pass the upper limit below.
            EXPECT_GE(rows.first, 0) << name << " shows";
            // At 640x480 the limit is 120, so the last changed row may be 119 at most.
            EXPECT_LT(rows.second, size.height / 4) << name << " stays in the top band";
        }
    }
}

TEST(OverlayPanels, TheTitleCardShowsOnlyInTheFirstSecondsAndInsideTheCroppedPicture)
{
    // Each case is drawn over one frame of the render, as the title card of its frame.
    const struct {
        // The number passed to the title card, not the position in the render, which holds just
        // one frame for each case. That is how frame 240 is tested without rendering 240 frames.
        int64_t frame;
        bool cropped;
        int firstRow;  // -1: nothing drawn
        // Exclusive. For the whole picture it is a quarter of the height, 600 / 4 = 150. When
        // cropped, the kept band starts at row 150 and the card gets 600 / 8 = 75 rows of it, up
        // to 225.
        int lastRow;
    } cases[] = {
        {0, false, 0, 150},
        {239, false, 0, 150},      // 3.98 s at 60 fps
        {240, false, -1, -1},      // 4 s
        {0, true, 150, 150 + 75},  // the top eighth of the middle band that --crop keeps
    };
    const int count = static_cast<int>(std::size(cases));
    const std::vector<Frame> plain = RenderFrames(400, 600, count, {});
    const std::vector<Frame> drawn =
        RenderFrames(400, 600, count, [&](int64_t frame, unsigned w, unsigned h) {
            // The lambda's frame is the position in the render and picks the case; the case's own
            // frame and the rate of 60 give the card its time.
            lumor::DrawRenderTitleCard(cases[frame].frame, 60, w, h, cases[frame].cropped,
                                       "artist \u2013 title");
        });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::pair<int, int> rows = ChangedRows(plain[i], drawn[i]);
        // No difference leaves both rows at -1, so the limits below do not apply to this case.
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
    float full = 0;
    // The measured width of the uncut text at size 20, on which the cases and the loop below
    // depend. Measuring it keeps the test independent of the font's exact widths.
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
        // The room goes 30, 37, 44 and so on but stays below the full width, so the text has to be
        // cut each time.
        const std::string cut = lumor::FitText("\u00C9t\u00E9 \u00E0 Paris", 20, room);
        // The ellipsis takes 3 bytes in UTF-8. A shorter result would make size() - 3 wrap round
        // and substr throw, so the test stops here first.
        ASSERT_GE(cut.size(), 3u) << room;
        EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026") << room;
        const std::string kept = cut.substr(0, cut.size() - 3);
        const std::string text = "\u00C9t\u00E9 \u00E0 Paris";
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << cut;
        EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80)
            << "split at " << kept.size();
        float width = 0;
        lg::OverlayTextSize(cut.c_str(), 20, &width, nullptr);
        EXPECT_LE(width, room) << cut;
    }
}

}  // namespace

namespace {

// What a shortened part kept: its first and last characters, and whether it is whole.
struct Kept {
    bool whole;
    // True for a whole part as well.
    bool ends;
};

Kept Check(const std::string& shown, const std::string& part)
{
    const std::string ellipsis = "\u2026";
    if (shown == part)
        return {true, true};
    const size_t cut = shown.find(ellipsis);
    // An ellipsis at either edge means that one end of the part was lost, which counts as not
    // keeping the ends.
    if (cut == std::string::npos || cut == 0 || cut + ellipsis.size() == shown.size())
        return {false, false};
    // The size check has to come before the last compare: with a tail longer than the part, the
    // start position would wrap round and compare would throw.
    return {false, part.compare(0, cut, shown, 0, cut) == 0 &&
                       part.size() >= shown.size() - cut - ellipsis.size() &&
                       part.compare(part.size() - (shown.size() - cut - ellipsis.size()),
                                    std::string::npos, shown, cut + ellipsis.size()) == 0};
}

}  // namespace

// The cases cover who gives way: a short part stays whole while the long one beside it is cut, and
// two long parts are both cut.
TEST(OverlayPanels, ALongTrackLineKeepsBothTheArtistAndTheTitleReadable)
{
    const std::string dash = lumor::kTrackLineDash;
    const std::string longArtist = "The Extraordinarily Long Named Philharmonic Orchestra of Cluj";
    const std::string longTitle = "Symphony No. 9 in D minor, Op. 125: IV. Presto \u2013 Allegro";
    const struct {
        std::string artist;
        std::string title;
        float room;  // pixels at size 20
        bool artistWhole;
        bool titleWhole;
    } cases[] = {
        {"Ana", longTitle, 300, true, false},
        {longArtist, "Ode", 300, false, true},
        {longArtist, longTitle, 300, false, false},
        {longArtist, longTitle, 120, false, false},
        {"\u0218tefan \u021Aara",
         "\u6771\u4EAC\u306E\u591C\u306E\u6B4C\u3068\u98A8\u306E\u97F3"
         "\u3068\u6D77\u306E\u8272\u3068\u7A7A\u306E\u8A18\u61B6",
         300, true, false},
        {"Ana", "Ode", 1000, true, true},
    };
    for (const auto& c : cases) {
        const std::string line = c.artist + dash + c.title;
        const std::string shown = lumor::FitTrackLine(line, 20, c.room);
        float width = 0;
        lg::OverlayTextSize(shown.c_str(), 20, &width, nullptr);
        // The small margin allows for rounding in the float widths.
        EXPECT_LE(width, c.room + 0.01f) << shown;
        // The first dash is taken as the separator, so no artist in the table may contain one; a
        // title may.
        const size_t at = shown.find(dash);
        // Without a dash, the sum at + dash.size() below would wrap round to a small offset and
        // check the wrong text.
        ASSERT_NE(at, std::string::npos) << shown;
        const Kept artist = Check(shown.substr(0, at), c.artist);
        const Kept title = Check(shown.substr(at + dash.size()), c.title);
        EXPECT_EQ(artist.whole, c.artistWhole) << shown;
        EXPECT_TRUE(artist.ends) << "the artist's start and end: " << shown;
        EXPECT_EQ(title.whole, c.titleWhole) << shown;
        EXPECT_TRUE(title.ends) << "the title's start and end: " << shown;
    }

    // A line with no artist loses its middle; what is too narrow for an ellipsis is empty.
    const std::string file = "a-very-long-file-name-of-a-recording-made-live-in-2019.flac";
    const std::string shown = lumor::FitTrackLine(file, 20, 200);
    EXPECT_TRUE(Check(shown, file).ends) << shown;
    EXPECT_FALSE(Check(shown, file).whole);
    EXPECT_EQ(lumor::FitMiddle(file, 20, 1), "");
}

// The panels draw every character an installed font has: each of these, drawn in a line,
// gives another picture than the same line with "?" or a character no font has in its
// place (the missing-glyph box).
TEST(OverlayPanels, EveryScriptAFontHasIsDrawnNotAQuestionMark)
{
    // Latin letters beyond Latin-1, Han and Hangul. The machine needs a font for each: a character
    // without one would look like the U+FFFF line and fail.
    const std::vector<std::string> characters = {"\u0219", "\u021B", "\u1EBF", "\u0218",
                                                 "\u6771", "\u4EAC", "\uAC00"};
    // Lines go in threes: 3i has the character, 3i + 1 the question mark and 3i + 2 the missing
    // glyph. Frame n draws line n, and the comparisons below count on this order.
    std::vector<std::string> lines;
    for (const std::string& c : characters) {
        lines.push_back("Ana \u2013 a" + c + "b");
        lines.push_back("Ana \u2013 a?b");
        lines.push_back("Ana \u2013 a\uFFFFb");
    }
    const int count = static_cast<int>(lines.size());
    for (bool card : {false, true}) {
        const std::vector<Frame> frames =
            RenderFrames(320, 240, count, [&](int64_t frame, unsigned w, unsigned h) {
                if (card)
                    lumor::DrawTitleCard(TopBand(w, h), lines[frame]);
                else
                    lumor::DrawTrackPanel(TopBand(w, h), lines[frame], "0:01", "");
            });
        for (size_t i = 0; i < characters.size(); ++i) {
            const Frame& drawn = frames[i * 3];
            Keep(drawn, std::string(card ? "card-" : "panel-") + std::to_string(i));
            // The picture under the band changes from frame to frame; the band is black.
            auto band = [](const Frame& f) {
                // Only the top quarter is compared: at 320x240 that is 60 rows of 1280 bytes,
                // 76800 in all.
                return std::vector<uint8_t>(f.rgba.begin(),
                                            f.rgba.begin() + size_t(f.width) * 4 * (f.height / 4));
            };
            EXPECT_NE(band(drawn), band(frames[i * 3 + 1])) << characters[i] << " drawn as ?";
            EXPECT_NE(band(drawn), band(frames[i * 3 + 2])) << characters[i] << " drawn as a box";
        }
    }
}
