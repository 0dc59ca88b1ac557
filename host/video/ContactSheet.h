#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumor {

// Twelve evenly spaced frames of a render, scaled down into a 4x3 grid with
// each frame's time ("0:05.0") under it.
class ContactSheet {
public:
    static constexpr int kFrames = 12;
    static constexpr int kColumns = 4;

    // `firstFrame` is the index of the render's first frame (for its times).
    ContactSheet(int64_t frameCount, int fps, int width, int height, int64_t firstFrame = 0,
                 int thumbWidth = 320);

    // Whether frame `index` (0-based within the render) belongs on the sheet.
    bool Wants(int64_t index) const;
    // Adds the frame if wanted; `rgba` is width*height*4, top row first.
    void Add(int64_t index, const uint8_t* rgba);
    bool Write(const std::string& path, std::string& error) const;

    const std::vector<int64_t>& Picks() const { return picks_; }
    int SheetWidth() const { return sheetWidth_; }
    int SheetHeight() const { return sheetHeight_; }
    // "m:ss.d"
    static std::string FormatTime(double seconds);

private:
    void DrawText(int x, int y, const std::string& text, int scale);

    int fps_;
    int width_;
    int height_;
    int64_t firstFrame_;
    int thumbWidth_;
    int thumbHeight_;
    int labelHeight_;
    int sheetWidth_;
    int sheetHeight_;
    std::vector<int64_t> picks_;
    std::vector<uint8_t> sheet_;
};

}  // namespace lumor
