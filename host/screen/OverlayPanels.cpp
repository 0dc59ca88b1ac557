/*
 * Lays out lines of text inside a band of the picture and draws them through the overlay calls.
 * The drawing functions take their text size from the band's height, measure the text, then draw
 * the box first and the text on top of it. Track lines go through FitTrackLine, which shares the
 * width between artist and title and leaves the cutting to FitMiddle; the keys help shrinks its
 * text size instead. DrawRenderTitleCard chooses a band and hands over to DrawTitleCard, which
 * shares DrawCentredLine with DrawNotice. Nothing is kept between calls, so each frame is measured
 * afresh.
 */
#include "host/screen/OverlayPanels.h"

#include "host/media/TrackInfo.h"

#include <lumor/OverlayHooks.h>

#include <algorithm>
#include <cmath>

namespace lumor {
namespace {

// Over the black band a light veil reads as a panel; the text is near white, the keys
// and marks amber.
constexpr D3DCOLOR kPanel = 0x38FFFFFF;
// Over the picture a dark veil keeps the text readable on bright objects.
constexpr D3DCOLOR kPanelOverPicture = 0x99000000;
// D3DCOLOR holds alpha, red, green and blue from the top byte down. The text colours are opaque,
// while the two veils above have alpha 0x38 and 0x99, about 22 and 60 percent.
constexpr D3DCOLOR kText = 0xFFF2F2F2;
constexpr D3DCOLOR kDim = 0xFFC8C8C8;
constexpr D3DCOLOR kAccent = 0xFFFFC857;
constexpr const char* kNote = "\u266A  ";

float Width(const std::string& text, float size)
{
    float width = 0;
    lg::OverlayTextSize(text.c_str(), size, &width, nullptr);
    return width;
}

// Whole pixels: text on a pixel grid is sharper, and the box edges are exact.
float Snap(float value)
{
    // Halves go up on both sides of zero, so -2.5 becomes -2, where std::round would give -3.
    return std::floor(value + 0.5f);
}

void Box(float left, float top, float right, float bottom, D3DCOLOR colour = kPanel)
{
    // The edges are snapped rather than the size, so a box from 10.4 to 20.6 covers 10 to 21.
    lg::OverlayBox(Snap(left), Snap(top), Snap(right), Snap(bottom), colour);
}

void Text(float x, float y, const std::string& text, D3DCOLOR colour, float size)
{
    lg::OverlayText(Snap(x), Snap(y), text.c_str(), colour, size);
}

}  // namespace

BandRect TopBand(unsigned width, unsigned height)
{
    return {0.0f, 0.0f, static_cast<float>(width), std::floor(static_cast<float>(height) / 4.0f)};
}

void DrawRenderTitleCard(int64_t frame, int fps, unsigned width, unsigned height, bool cropped,
                         const std::string& line)
{
    // The product is taken in 64 bits so that it cannot overflow an int. At 60 fps, frames 0 to
    // 239 carry the card.
    if (frame >= int64_t{kTitleCardSeconds} * fps)
        return;
    BandRect band = TopBand(width, height);
    if (cropped) {
        // The band starts where the top quarter ends. For 1080 rows the top is 270 and the height
        // 135, a quarter of the 540 rows that remain. The top must be taken before the height is
        // overwritten.
        band.top = band.height;
        band.height = std::floor(static_cast<float>(height) / 8.0f);
    }
    DrawTitleCard(band, line, cropped);
}

// Drops one character at a time from the end and measures again with the ellipsis added, so the
// first cut that fits is the longest.
std::string FitText(const std::string& text, float size, float maxWidth)
{
    if (Width(text, size) <= maxWidth)
        return text;
    const std::string ellipsis = "\u2026";
    std::string cut = text;
    while (!cut.empty()) {
        // Back to the start of the last UTF-8 character.
        size_t end = cut.size() - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them removes a
        // character whole: "é" is two bytes, and leaving the first alone would make the string
        // invalid.
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
            --end;
        cut.erase(end);
        // Spaces before the cut go too, so the ellipsis sits against the last word.
        while (!cut.empty() && cut.back() == ' ')
            cut.pop_back();
        if (Width(cut + ellipsis, size) <= maxWidth)
            return cut + ellipsis;
    }
    // Text can come back empty when not even the ellipsis fits, and DrawTrackPanel checks for that
    // before it draws the marks.
    return Width(ellipsis, size) <= maxWidth ? ellipsis : std::string();
}

namespace {

// Where each UTF-8 character of `text` starts, and its end.
std::vector<size_t> CharacterStarts(const std::string& text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    // The end is stored as one more start, so n characters give n + 1 entries and an index of n is
    // valid. FitMiddle needs that when it keeps nothing of the back. Empty text gives just {0}.
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string FitMiddle(const std::string& text, float size, float maxWidth)
{
    if (Width(text, size) <= maxWidth)
        return text;
    const std::string ellipsis = "\u2026";
    const std::vector<size_t> starts = CharacterStarts(text);
    const size_t count = starts.size() - 1;
    // `kept` characters, the start's half rounded up; spaces at the cut go.
    auto shortened = [&](size_t kept) {
        // With 10 characters and `kept` at 5, the head is 3 and the back begins at starts[8],
        // which leaves the last 2.
        const size_t head = (kept + 1) / 2;
        std::string front = text.substr(0, starts[head]);
        std::string back = text.substr(starts[count - (kept - head)]);
        while (!front.empty() && front.back() == ' ')
            front.pop_back();
        while (!back.empty() && back.front() == ' ')
            back.erase(0, 1);
        return front + ellipsis + back;
    };
    // The widest that fits: width grows with the characters kept.
    size_t low = 0;
    size_t high = count;  // `count` itself does not fit
    // Settles that keeping 0 characters fits, which the search below takes for granted of `low`.
    if (Width(shortened(0), size) > maxWidth)
        return {};
    // `low` fits and `high` does not, throughout. Each pass halves the gap, so 10 characters take
    // at most 4 measurements, where cutting one at a time could take 10.
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (Width(shortened(middle), size) <= maxWidth)
            low = middle;
        else
            high = middle;
    }
    return shortened(low);
}

std::string FitTrackLine(const std::string& line, float size, float maxWidth)
{
    if (Width(line, size) <= maxWidth)
        return line;
    // The first dash divides the line, so any later one stays in the title.
    const size_t dash = line.find(kTrackLineDash);
    if (dash == std::string::npos)
        return FitMiddle(line, size, maxWidth);
    const std::string separator = kTrackLineDash;
    const std::string artist = line.substr(0, dash);
    const std::string title = line.substr(dash + separator.size());
    // The separator is kept whole and its width comes off first. If that leaves nothing to share,
    // the line is cut as one piece.
    const float room = maxWidth - Width(separator, size);
    if (room <= 0)
        return FitMiddle(line, size, maxWidth);
    const float artistWidth = Width(artist, size);
    const float titleWidth = Width(title, size);
    // With a room of 400, an artist of 100 and a title of 500, the artist keeps 100 and the title
    // gets 300. An artist of 500 and a title of 150 get 250 and 150. When both are over half, each
    // gets 200.
    float artistRoom = room / 2.0f;
    if (artistWidth <= room / 2.0f)
        artistRoom = artistWidth;
    else if (titleWidth <= room / 2.0f)
        artistRoom = room - titleWidth;
    // Each part fitted on its own: the joined line is no wider than their sum.
    return FitMiddle(artist, size, artistRoom) + separator +
           FitMiddle(title, size, room - artistRoom);
}

void DrawKeysHelp(const BandRect& band, const std::vector<KeyHelpEntry>& keys)
{
    if (keys.empty() || band.height < 8.0f)
        return;
    constexpr size_t kRows = 5;
    const size_t rows = std::min(kRows, keys.size());
    // Rounded up so that a part-filled column counts: 18 entries make columns of 5, 5, 5 and 3.
    const size_t columns = (keys.size() + rows - 1) / rows;
    // Heights in units of the text size: rows at 1.25, the box's padding 0.45 each side.
    const float pitch = 1.25f;
    const float pad = 0.45f;
    // Five rows come to 4 * 1.25 + 1 + 0.9 = 6.9 text sizes, so a band 200 high gives 184 / 6.9,
    // about 26.7.
    float size =
        band.height * 0.92f / ((static_cast<float>(rows) - 1.0f) * pitch + 1.0f + 2.0f * pad);

    // Widths at size 1 scale with the size, so the fit is found in one step.
    auto widths = [&](float at, std::vector<float>& keyWidths, std::vector<float>& actionWidths) {
        keyWidths.assign(columns, 0.0f);
        actionWidths.assign(columns, 0.0f);
        for (size_t i = 0; i < keys.size(); ++i) {
            // Entries run down a column before going on to the next, so i / rows is the column.
            // The drawing loop's c * rows + r must keep to the same order, or the widths would
            // belong to other entries.
            keyWidths[i / rows] = std::max(keyWidths[i / rows], Width(keys[i].keys, at));
            actionWidths[i / rows] = std::max(actionWidths[i / rows], Width(keys[i].action, at));
        }
        // Padding on both sides, 0.6 of the size between a key and its action, and 1.6 between
        // columns but not after the last. The step of `x` in the drawing loop uses the same gaps
        // and must change with them.
        float total = 2.0f * pad * at;
        for (size_t c = 0; c < columns; ++c)
            total +=
                keyWidths[c] + 0.6f * at + actionWidths[c] + (c + 1 < columns ? 1.6f * at : 0.0f);
        return total;
    };
    std::vector<float> keyWidths;
    std::vector<float> actionWidths;
    const float wanted = widths(size, keyWidths, actionWidths);
    const float room = band.width * 0.96f;
    if (wanted > room) {
        size *= room / wanted;
        widths(size, keyWidths, actionWidths);
    }
    // Leaves both width lists measured at the final size, as the drawing needs them. The minimum
    // holds the box to the room should the text not shrink exactly in step with its size.
    const float boxWidth = std::min(room, widths(size, keyWidths, actionWidths));
    const float boxHeight = ((static_cast<float>(rows) - 1.0f) * pitch + 1.0f + 2.0f * pad) * size;
    const float left = band.left + (band.width - boxWidth) / 2.0f;
    const float top = band.top + (band.height - boxHeight) / 2.0f;
    Box(left, top, left + boxWidth, top + boxHeight);

    float x = left + pad * size;
    for (size_t c = 0; c < columns; ++c) {
        // The second test ends a last column that has fewer entries than rows.
        for (size_t r = 0; r < rows && c * rows + r < keys.size(); ++r) {
            const KeyHelpEntry& entry = keys[c * rows + r];
            const float y = top + pad * size + static_cast<float>(r) * pitch * size;
            // Keys right-aligned against their actions, so each pair reads as one.
            Text(x + keyWidths[c] - Width(entry.keys, size), y, entry.keys, kAccent, size);
            Text(x + keyWidths[c] + 0.6f * size, y, entry.action, kText, size);
        }
        x += keyWidths[c] + 0.6f * size + actionWidths[c] + 1.6f * size;
    }
}

void DrawTrackPanel(const BandRect& band, const std::string& line, const std::string& time,
                    const std::string& marks)
{
    if (band.height < 8.0f)
        return;
    // A band 200 high gives a title of 44, a status row of 30, a gap of 9 and padding of 18, so
    // the box is 44 + 9 + 30 + 36 = 119 high and fits in the band.
    const float titleSize = band.height * 0.22f;
    const float statusSize = band.height * 0.15f;
    const float gap = statusSize * 0.3f;
    const float pad = statusSize * 0.6f;
    const float margin = band.height * 0.15f;
    const float room = band.width - 2.0f * margin - 2.0f * pad;
    if (room <= 0)
        return;

    const std::string title = kNote + FitTrackLine(line, titleSize, room - Width(kNote, titleSize));
    const std::string spacing = marks.empty() ? "" : "     ";
    // The spacing is measured along with the time, so this width is also where the marks begin.
    const float timeWidth = Width(time + spacing, statusSize);
    // The time is never shortened; the marks get what it leaves. Without the lower limit of 0, a
    // long time would ask for a negative width.
    const std::string shownMarks = FitText(marks, statusSize, std::max(0.0f, room - timeWidth));
    const float contentWidth =
        std::max(Width(title, titleSize), timeWidth + Width(shownMarks, statusSize));
    const float boxHeight = titleSize + gap + statusSize + 2.0f * pad;
    const float left = band.left + margin;
    const float top = band.top + (band.height - boxHeight) / 2.0f;
    Box(left, top, left + contentWidth + 2.0f * pad, top + boxHeight);
    Text(left + pad, top + pad, title, kText, titleSize);
    const float statusY = top + pad + titleSize + gap;
    Text(left + pad, statusY, time, kDim, statusSize);
    if (!shownMarks.empty())
        Text(left + pad + timeWidth, statusY, shownMarks, kAccent, statusSize);
}

namespace {

// Sizes the panel to its text and centres it both ways in the band. The prefix is outside the
// fitting, so only `line` is shortened, and an empty line draws no panel even when there is a
// prefix.
void DrawCentredLine(const BandRect& band, const std::string& prefix, const std::string& line,
                     D3DCOLOR panel)
{
    if (band.height < 8.0f || line.empty())
        return;
    const float size = band.height * 0.26f;
    // Half a text size on each side makes the box twice the text size high, 0.52 of the band.
    const float pad = size * 0.5f;
    const float room = band.width * 0.9f - 2.0f * pad;
    if (room <= 0)
        return;
    const std::string title = prefix + FitTrackLine(line, size, room - Width(prefix, size));
    const float width = Width(title, size) + 2.0f * pad;
    const float height = size + 2.0f * pad;
    const float left = band.left + (band.width - width) / 2.0f;
    const float top = band.top + (band.height - height) / 2.0f;
    Box(left, top, left + width, top + height, panel);
    Text(left + pad, top + pad, title, kText, size);
}

}  // namespace

void DrawTitleCard(const BandRect& band, const std::string& line, bool overPicture)
{
    DrawCentredLine(band, kNote, line, overPicture ? kPanelOverPicture : kPanel);
}

void DrawNotice(const BandRect& band, const std::string& line)
{
    DrawCentredLine(band, "", line, kPanel);
}

void DrawCornerText(const BandRect& band, const std::string& text)
{
    if (band.height < 8.0f || text.empty())
        return;
    const float size = band.height * 0.15f;
    const float pad = size * 0.4f;
    const float margin = band.height * 0.08f;
    const float width = Width(text, size) + 2.0f * pad;
    // The right edge is fixed and the box grows to the left, so text of changing length stays in
    // its corner.
    const float right = band.left + band.width - margin;
    const float top = band.top + margin;
    Box(right - width, top, right, top + size + 2.0f * pad);
    Text(right - width + pad, top + pad, text, kDim, size);
}

}  // namespace lumor
