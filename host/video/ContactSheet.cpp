/*
 * Builds a single image of evenly spaced video frames, each shrunk and labelled with its time, and
 * saves it as a PNG. The constructor chooses the frame numbers, sizes the sheet and paints its
 * background; the caller then asks Wants about a frame and gives its RGBA pixels to Add before
 * calling Write. picks_ stays sorted and without duplicates, which both lookups rely on. Frames
 * may come in any order, and a slot that gets none stays background.
 */
#include "host/video/ContactSheet.h"

#include "host/video/PngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumor {

namespace {

constexpr int kMargin = 8;
constexpr int kFontScale = 2;
constexpr int kGlyphW = 5;
constexpr int kGlyphH = 7;
constexpr uint8_t kBackground[3] = {24, 24, 28};
constexpr uint8_t kInk[3] = {230, 230, 230};

// 5x7 glyphs, one byte a row, the high of the low five bits leftmost.
struct Glyph {
    char c;
    uint8_t rows[kGlyphH];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const Glyph* FindGlyph(char c)
{
    for (const Glyph& g : kGlyphs) {
        if (g.c == c)
            return &g;
    }
    return nullptr;  // drawn as a blank
}

}  // namespace

ContactSheet::ContactSheet(int64_t frameCount, int fps, int width, int height, int64_t firstFrame,
                           int thumbWidth)
    : fps_(std::max(fps, 1)), width_(std::max(width, 1)), height_(std::max(height, 1)),
      firstFrame_(firstFrame)
{
    // The middle of each twelfth, so the first pick is not the fade-in's black frame.
    for (int i = 0; i < kFrames && frameCount > 0; ++i) {
        // With twelve picks from 240 frames this gives 10, 30, 50 and so on up to 230.
        const int64_t pick = ((2 * i + 1) * frameCount) / (2 * kFrames);
        // A short clip yields the same number more than once: 5 frames leave just 0 to 4. The
        // numbers never decrease, so comparing with the last one is enough.
        if (picks_.empty() || picks_.back() != pick)
            picks_.push_back(pick);
    }
    // Thumbnails are never wider than the source, and the height follows its proportions: 320
    // across from 1920 by 1080 gives 180.
    thumbWidth_ = std::clamp(thumbWidth, 1, width_);
    thumbHeight_ =
        std::max(1, static_cast<int>(std::lround(double(thumbWidth_) * height_ / width_)));
    // The text is 14 pixels high, with 4 free above and 4 below.
    labelHeight_ = kGlyphH * kFontScale + 8;
    // Rounds up for a part-filled last row, and keeps one row even when there are no picks.
    const int rows = std::max<int>(1, (static_cast<int>(picks_.size()) + kColumns - 1) / kColumns);
    sheetWidth_ = kColumns * thumbWidth_ + (kColumns + 1) * kMargin;
    sheetHeight_ = rows * (thumbHeight_ + labelHeight_) + (rows + 1) * kMargin;
    sheet_.resize(static_cast<size_t>(sheetWidth_) * sheetHeight_ * 4);
    for (size_t p = 0; p < sheet_.size(); p += 4) {
        sheet_[p] = kBackground[0];
        sheet_[p + 1] = kBackground[1];
        sheet_[p + 2] = kBackground[2];
        sheet_[p + 3] = 255;
    }
}

bool ContactSheet::Wants(int64_t index) const
{
    return std::binary_search(picks_.begin(), picks_.end(), index);
}

std::string ContactSheet::FormatTime(double seconds)
{
    // Rounding to tenths comes before the split so that it carries over: 59.96 s becomes 600
    // tenths and reads 1:00.0, not 0:60.0. Negative times read 0:00.0.
    const long long tenths = std::llround(std::max(0.0, seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld.%lld", tenths / 600, (tenths % 600) / 10,
                  tenths % 10);
    return text;
}

void ContactSheet::Add(int64_t index, const uint8_t* rgba)
{
    const auto found = std::lower_bound(picks_.begin(), picks_.end(), index);
    // Frames that were not picked, and null pixels, are ignored without an error.
    if (found == picks_.end() || *found != index || !rgba)
        return;
    // The place in picks_ is the slot, so a frame lands in its own cell whenever it arrives.
    const int slot = static_cast<int>(found - picks_.begin());
    const int x0 = kMargin + (slot % kColumns) * (thumbWidth_ + kMargin);
    const int y0 = kMargin + (slot / kColumns) * (thumbHeight_ + labelHeight_ + kMargin);

    // Box filter: each thumbnail pixel is the mean of the source pixels it covers.
    for (int ty = 0; ty < thumbHeight_; ++ty) {
        // Neighbouring ranges meet without gaps or overlap: from 1080 rows to 180, row 0 covers 0
        // to 5 and row 1 covers 6 to 11. The maximum below keeps at least one row in each, so the
        // division by n is never by zero.
        const int sy0 = static_cast<int>(int64_t(ty) * height_ / thumbHeight_);
        const int sy1 =
            std::max(sy0 + 1, static_cast<int>(int64_t(ty + 1) * height_ / thumbHeight_));
        for (int tx = 0; tx < thumbWidth_; ++tx) {
            const int sx0 = static_cast<int>(int64_t(tx) * width_ / thumbWidth_);
            const int sx1 =
                std::max(sx0 + 1, static_cast<int>(int64_t(tx + 1) * width_ / thumbWidth_));
            uint32_t sum[3] = {};
            for (int sy = sy0; sy < sy1; ++sy) {
                const uint8_t* row = rgba + (static_cast<size_t>(sy) * width_ + sx0) * 4;
                for (int sx = sx0; sx < sx1; ++sx, row += 4) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                }
            }
            const uint32_t n = static_cast<uint32_t>((sy1 - sy0) * (sx1 - sx0));
            uint8_t* dst = &sheet_[(static_cast<size_t>(y0 + ty) * sheetWidth_ + x0 + tx) * 4];
            // Adding half of n rounds to the nearest value: a sum of 102 over 4 pixels gives 104 /
            // 4 = 26.
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            dst[3] = 255;
        }
    }

    // The label counts from the source's start: index 10 with a first frame of 300 at 30 fps is
    // 10.33 s, shown as 0:10.3.
    const std::string label = FormatTime(static_cast<double>(firstFrame_ + index) / fps_);
    // The blank column after the last character is left out so the text centres exactly: six
    // characters take 6 * 6 * 2 - 2 = 70 pixels. A label wider than its thumbnail starts at the
    // left edge.
    const int textWidth = static_cast<int>(label.size()) * (kGlyphW + 1) * kFontScale - kFontScale;
    DrawText(x0 + std::max(0, (thumbWidth_ - textWidth) / 2), y0 + thumbHeight_ + 4, label,
             kFontScale);
}

void ContactSheet::DrawText(int x, int y, const std::string& text, int scale)
{
    for (const char c : text) {
        if (const Glyph* g = FindGlyph(c)) {
            for (int row = 0; row < kGlyphH; ++row) {
                for (int col = 0; col < kGlyphW; ++col) {
                    if (!(g->rows[row] & (0x10 >> col)))
                        continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = x + col * scale + dx;
                            const int py = y + row * scale + dy;
                            // Pixels beyond the sheet are skipped, since an x past the right edge
                            // would otherwise land on the next row.
                            if (px < 0 || py < 0 || px >= sheetWidth_ || py >= sheetHeight_)
                                continue;
                            uint8_t* dst =
                                &sheet_[(static_cast<size_t>(py) * sheetWidth_ + px) * 4];
                            dst[0] = kInk[0];
                            dst[1] = kInk[1];
                            dst[2] = kInk[2];
                        }
                    }
                }
            }
        }
        // Characters without a glyph advance too, so they leave a gap of normal width.
        x += (kGlyphW + 1) * scale;
    }
}

bool ContactSheet::Write(const std::string& path, std::string& error) const
{
    return WritePng(path, sheet_.data(), sheetWidth_, sheetHeight_, error);
}

}  // namespace lumor
