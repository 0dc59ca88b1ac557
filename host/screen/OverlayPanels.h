// The panels the host draws over the picture through the drawing platform's overlay:
// the keys help, the track panel and a render's title card. Each is sized from the band it
// goes in and fitted to its width, so it reads the same at every size and never leaves
// the band.
#pragma once

#include "host/screen/OnScreenText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumor {

struct BandRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// The picture's top black band: its first quarter of rows.
BandRect TopBand(unsigned width, unsigned height);

// These draw only inside the overlay callback.
void DrawKeysHelp(const BandRect& band, const std::vector<KeyHelpEntry>& keys);
// The track line over the time and the marks, at the band's left.
void DrawTrackPanel(const BandRect& band, const std::string& line, const std::string& time,
                    const std::string& marks);
// The track line alone, centred; `overPicture` darkens behind it instead of lightening the
// black band.
void DrawTitleCard(const BandRect& band, const std::string& line, bool overPicture = false);

// One line, such as the shape just chosen, centred as a title card is.
void DrawNotice(const BandRect& band, const std::string& line);
// A short line, such as the frame rate, at the band's top right corner.
void DrawCornerText(const BandRect& band, const std::string& text);

// A render's title card: the track line in the top band of the frames before 4 s. A
// cropped picture keeps only its middle half of rows, so there the card goes at the top
// of those, in a band a quarter of their height.
constexpr int kTitleCardSeconds = 4;
void DrawRenderTitleCard(int64_t frame, int fps, unsigned width, unsigned height, bool cropped,
                         const std::string& line);

// `text` cut at a character boundary with an ellipsis so it is at most `maxWidth` wide at
// `size`; the whole text when it fits.
std::string FitText(const std::string& text, float size, float maxWidth);
// `text` with characters from its middle replaced by an ellipsis, so that its start and
// its end both show, at most `maxWidth` wide at `size`.
std::string FitMiddle(const std::string& text, float size, float maxWidth);
// A track line fitted to `maxWidth`: the artist and the title on each side of
// kTrackLineDash are shortened in their middles, each on its own, and the shorter one is
// kept whole while it takes no more than half the room.
std::string FitTrackLine(const std::string& line, float size, float maxWidth);

}  // namespace lumor
