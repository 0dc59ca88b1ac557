// The overlay's text: fonts found through fontconfig, glyphs rasterised by FreeType the
// first time a character shows at a size, and packed into one coverage image that the
// devices upload. A character the first font lacks comes from the first installed font
// that has it, so every script a font covers is drawn. One per process; not thread-safe,
// as the overlay runs on the thread that presents.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace lg {

class GlyphAtlas {
public:
    static constexpr int kSize = 1024;

    // A glyph's quad in pixels of the target and its place in the image, in texels.
    struct Quad {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int atlasX = 0;
        int atlasY = 0;
    };

    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The quads of UTF-8 `text` with its first line's top-left corner at (x, y) and lines
    // `size` pixels apart. Control characters draw nothing; '\n' starts a line. A glyph the
    // full image had no room for is left out and Overflowed() turns true.
    std::vector<Quad> Place(float x, float y, const char* text, float size);
    // The width of the widest line and the height of all lines.
    void Measure(const char* text, float size, float& width, float& height);

    // The coverage image, kSize by kSize bytes, and a number that changes with its content.
    const uint8_t* Pixels() const { return pixels_.data(); }
    uint64_t Version() const { return version_; }

    bool Overflowed() const { return overflowed_; }
    // Empties the image (every glyph is rasterised again when next placed).
    void Clear();

private:
    struct Library;
    struct Face;
    struct Slot {
        bool rasterised = false;
        bool placed = false;
        float advance = 0;  // pixels, unhinted, so layout is the same at every position
        int bearingX = 0;
        int bearingY = 0;
        int width = 0;
        int height = 0;
        int atlasX = 0;
        int atlasY = 0;
    };

    // Advances by character at one size: the panels measure every string several times a
    // frame, so this is what keeps measuring as cheap as an array lookup.
    struct Advances {
        long size64 = 0;
        std::vector<float> low;  // below kLowCodes, NaN until known
        std::unordered_map<char32_t, float> high;
    };
    static constexpr char32_t kLowCodes = 0x800;
    float Advance(char32_t code, long size64);

    // Finds the fonts, once; false when there are none, and text then measures and draws
    // as nothing.
    bool Start();
    // The face index and glyph index that draw `code`; glyph 0 of the first face (its
    // missing-glyph box) when no font has it.
    std::pair<int, unsigned> Resolve(char32_t code);
    int LoadFace(const std::string& file, int index);
    // The slot of a glyph at a size in 1/64 pixels, rasterised when `withBitmap`.
    Slot* Get(int face, unsigned glyph, long size64, bool withBitmap);
    bool Pack(int width, int height, int& x, int& y);
    // Pixels per em for a line `size64` / 64 pixels high, from the first face's metrics.
    long EmFor(long size64) const;
    int Ascent(long size64) const;

    std::unique_ptr<Library> library_;
    bool started_ = false;
    std::vector<std::unique_ptr<Face>> faces_;
    std::map<std::pair<std::string, int>, int> facesByFile_;
    std::unordered_map<char32_t, std::pair<int, unsigned>> resolved_;
    std::map<std::tuple<int, unsigned, long>, Slot> slots_;
    std::vector<Advances> advances_;  // a few sizes, the one used last first
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 1;
    bool overflowed_ = false;
    // The shelf packer: the current row's top, its height and the next free column.
    int shelfY_ = 0;
    int shelfHeight_ = 0;
    int shelfX_ = 0;
};

}  // namespace lg
