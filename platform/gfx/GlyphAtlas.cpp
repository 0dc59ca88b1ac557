/*
 * Lays out and measures UTF-8 text, rasterising glyphs into one shared image as they are needed.
 * Place and Measure both run Start first, since the rest relies on faces_[0] for its metrics, then
 * decode a code point at a time. Resolve picks the face and glyph, Get keeps a slot for that glyph
 * at that size, and Pack finds it room. When the image or the slot table is full only overflowed_
 * is set; the caller then calls Clear and places its text again, as Overlay::Record does.
 */
#include "GlyphAtlas.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lg {
namespace {

// A glyph larger than this is drawn as nothing: it would crowd out every other one.
constexpr int kMaxGlyph = GlyphAtlas::kSize / 4;
// Empty texels between glyphs, so no sample of one reads its neighbour.
constexpr int kGutter = 1;
// Counts slots made only for measuring too, though they take no room in the image.
constexpr size_t kMaxSlots = 16384;

// The next code point of UTF-8 `text`, or U+FFFD for a byte that starts none.
char32_t NextCodePoint(const char*& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned lead = p[0];
    size_t length = 1;
    char32_t code = 0xFFFD;
    // The smallest value that needs this many bytes; a smaller result is an overlong form and is
    // refused below.
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        // Continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 upwards
        // (past U+10FFFF) start nothing. One byte is skipped, so the caller's loop still moves on.
        ++text;
        return 0xFFFD;
    }
    for (size_t i = 1; i < length; ++i) {
        // The terminating zero is no continuation byte either, so a sequence cut off by the end of
        // the text stops here and nothing past the end is read.
        if ((p[i] & 0xC0) != 0x80) {
            text += i;  // a truncated sequence: resume at the byte that broke it
            return 0xFFFD;
        }
        // Six bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC, which is the euro sign.
        code = (code << 6) | (p[i] & 0x3F);
    }
    text += length;
    // Overlong forms, surrogates and values past the Unicode range; the whole sequence is already
    // skipped, so it yields a single U+FFFD.
    if (length > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
        return 0xFFFD;
    return code;
}

// What is never drawn: C0 and C1 controls (a tag's escape sequence must not reach the
// screen as boxes either) and the line break, which the layout handles.
bool IsControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

struct GlyphAtlas::Library {
    FT_Library freetype = nullptr;
    FcConfig* config = nullptr;
    // Installed fonts in the order the system prefers them for sans-serif text; a
    // character goes to the first that has it.
    FcFontSet* fonts = nullptr;

    // Each pointer is tested because Start may give up with only some of them set. They are
    // released in the reverse order of their making.
    ~Library()
    {
        if (fonts != nullptr)
            FcFontSetDestroy(fonts);
        if (config != nullptr)
            FcConfigDestroy(config);
        if (freetype != nullptr)
            FT_Done_FreeType(freetype);
    }
};

// Owns one FreeType face. The face holds a single size at a time, so em64 remembers which, and -1
// means it is unknown.
struct GlyphAtlas::Face {
    FT_Face face = nullptr;
    long em64 = -1;  // the size set on the face, in 1/64 pixels per em

    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face(face);
    }
};

GlyphAtlas::GlyphAtlas() : pixels_(size_t{kSize} * kSize, 0) {}
GlyphAtlas::~GlyphAtlas()
{
    // Faces before the library that made them.
    faces_.clear();
    library_.reset();
}

bool GlyphAtlas::Start()
{
    if (started_)
        return !faces_.empty();
    // Set before the work, so a failed start is not repeated at every string; later calls answer
    // from faces_.
    started_ = true;
    auto library = std::make_unique<Library>();
    if (FT_Init_FreeType(&library->freetype) != 0)
        return false;
    library->config = FcInitLoadConfigAndFonts();
    if (library->config == nullptr)
        return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr)
        return false;
    FcConfigSubstitute(library->config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcTrue trims fonts that add no character to those before them, which keeps the search in
    // Resolve short.
    library->fonts = FcFontSort(library->config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    // Has to come before the loop, as LoadFace opens faces through library_.
    library_ = std::move(library);
    if (library_->fonts == nullptr)
        return false;
    // The first usable font sets the metrics of every line.
    for (int i = 0; i < library_->fonts->nfont && faces_.empty(); ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(library_->fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(library_->fonts->fonts[i], FC_INDEX, 0, &index);
            LoadFace(reinterpret_cast<const char*>(file), index);
        }
    }
    return !faces_.empty();
}

// Gives an index into faces_, or -1. Failures are remembered as well, so an unusable file is not
// opened again. The index is part of the key because one font file can hold several faces.
int GlyphAtlas::LoadFace(const std::string& file, int index)
{
    const auto known = facesByFile_.find({file, index});
    if (known != facesByFile_.end())
        return known->second;
    int loaded = -1;
    FT_Face face = nullptr;
    // Only outline fonts: they draw at every size, as the overlay's text scales with
    // the picture.
    if (FT_New_Face(library_->freetype, file.c_str(), index, &face) == 0) {
        if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
            auto entry = std::make_unique<Face>();
            entry->face = face;
            faces_.push_back(std::move(entry));
            loaded = static_cast<int>(faces_.size()) - 1;
        } else {
            FT_Done_Face(face);
        }
    }
    facesByFile_[{file, index}] = loaded;
    return loaded;
}

// Needs a successful Start, as it reads faces_[0]. The answer is kept for each character,
// including {0, 0} when no font has it, so the search through the fonts runs once.
std::pair<int, unsigned> GlyphAtlas::Resolve(char32_t code)
{
    const auto known = resolved_.find(code);
    if (known != resolved_.end())
        return known->second;
    std::pair<int, unsigned> found{0, 0};
    if (const FT_UInt glyph = FT_Get_Char_Index(faces_[0]->face, code); glyph != 0) {
        found = {0, glyph};
    } else {
        // In the system's order, never in the order characters happened to appear, so
        // the same text picks the same fonts in every process.
        const FcFontSet* fonts = library_->fonts;
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcCharSet* charset = nullptr;
            FcBool colour = FcFalse;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, code))
                continue;
            // Colour fonts have bitmaps at fixed sizes only.
            if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour)
                continue;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            const int face = LoadFace(reinterpret_cast<const char*>(file), index);
            if (face < 0)
                continue;
            // The character set comes from fontconfig but the glyph from FreeType's own character
            // map; if that map has none, the search goes on to the next font.
            if (const FT_UInt glyph = FT_Get_Char_Index(faces_[face]->face, code); glyph != 0) {
                found = {face, glyph};
                break;
            }
        }
    }
    resolved_[code] = found;
    return found;
}

// Scales the em so that ascender to descender fills the line; the descender is normally negative,
// hence the subtraction. With 1000 units per em, ascender 950 and descender -300, a 20 pixel line
// (1280) gives 1280 * 1000 / 1250 = 1024, an em of 16 pixels.
long GlyphAtlas::EmFor(long size64) const
{
    const FT_Face face = faces_[0]->face;
    long extent = face->ascender - face->descender;
    if (extent <= 0)
        extent = face->units_per_EM;
    return std::max(1L, size64 * face->units_per_EM / extent);
}

// Whole pixels from the top of a line to its baseline: in the example of EmFor, 950 * 16 / 1000 =
// 15.2, so 15.
int GlyphAtlas::Ascent(long size64) const
{
    const FT_Face face = faces_[0]->face;
    const double em = static_cast<double>(EmFor(size64)) / 64.0;
    return static_cast<int>(std::lround(face->ascender * em / face->units_per_EM));
}

// Fills a slot in two steps: the advance first, which is all that measuring needs, then the bitmap
// if asked for. The pointer is into a map, so it outlives later insertions but not Clear.
GlyphAtlas::Slot* GlyphAtlas::Get(int faceIndex, unsigned glyph, long size64, bool withBitmap)
{
    // A window resized by dragging asks for a new size every frame; past this many glyphs
    // the next frame starts afresh, as when the image is full.
    if (slots_.size() >= kMaxSlots)
        overflowed_ = true;
    Slot& slot = slots_[{faceIndex, glyph, size64}];
    Face& face = *faces_[faceIndex];
    const long em64 = EmFor(size64);
    const auto setSize = [&] {
        if (face.em64 == em64)
            return true;
        // Forgotten before the call, so that a failed change is not later taken for the old size.
        // At 72 dpi a point is a pixel, which makes em64 a size in 1/64 pixels.
        face.em64 = -1;
        if (FT_Set_Char_Size(face.face, 0, em64, 72, 72) != 0)
            return false;
        face.em64 = em64;
        return true;
    };
    if (slot.advance == 0 && !slot.rasterised && setSize()) {
        FT_Fixed advance = 0;
        // The advance comes in 16.16 fixed point: 589824 / 65536 is 9 pixels.
        if (FT_Get_Advance(face.face, glyph, FT_LOAD_NO_HINTING, &advance) == 0)
            slot.advance = static_cast<float>(advance) / 65536.0f;
    }
    if (!withBitmap || slot.rasterised)
        return &slot;
    // A glyph too large to keep is never rendered either: its bitmap could take gigabytes.
    const auto tooLarge = [&] {
        const FT_Glyph_Metrics& metrics = face.face->glyph->metrics;
        return metrics.width / 64 > kMaxGlyph || metrics.height / 64 > kMaxGlyph;
    };
    // The order matters: tooLarge reads the metrics that FT_Load_Glyph has just filled in, and
    // must answer before the bitmap is rendered.
    if (!setSize() ||
        FT_Load_Glyph(face.face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0 ||
        tooLarge() || FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_LIGHT) != 0) {
        slot.rasterised = true;  // drawn as nothing, and not tried again
        return &slot;
    }
    const FT_GlyphSlot rendered = face.face->glyph;
    const FT_Bitmap& bitmap = rendered->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.rows);
    slot.bearingX = rendered->bitmap_left;
    slot.bearingY = rendered->bitmap_top;
    // A space ends here with an empty bitmap: it is not placed, but its advance still moves the
    // pen. The size is tested again because the metrics were cut to whole pixels and the bitmap
    // can be larger.
    if (width == 0 || height == 0 || width > kMaxGlyph || height > kMaxGlyph ||
        bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        slot.rasterised = true;
        return &slot;
    }
    int x = 0;
    int y = 0;
    if (!Pack(width, height, x, y)) {
        overflowed_ = true;  // tried again once the image is emptied
        return &slot;
    }
    // Row by row, since the rows of the bitmap are pitch bytes apart and those of the image kSize.
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels_[static_cast<size_t>(y + row) * kSize + static_cast<size_t>(x)],
                    bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch,
                    static_cast<size_t>(width));
    slot.rasterised = slot.placed = true;
    slot.width = width;
    slot.height = height;
    slot.atlasX = x;
    slot.atlasY = y;
    ++version_;
    return &slot;
}

// Fills rows from left to right, each as high as its tallest glyph. A 10 wide glyph at column 1014
// would need 1025 columns, so it opens a new row; below a row 20 high at the top, that starts at
// 21. After a false, a lower glyph may still fit.
bool GlyphAtlas::Pack(int width, int height, int& x, int& y)
{
    if (shelfX_ + width + kGutter > kSize) {
        shelfY_ += shelfHeight_ + kGutter;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    if (shelfY_ + height > kSize)
        return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += width + kGutter;
    shelfHeight_ = std::max(shelfHeight_, height);
    return true;
}

// Faces, resolved characters and cached advances stay, as none of them depends on the image.
// Pointers from Get are invalid afterwards.
void GlyphAtlas::Clear()
{
    std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
    slots_.clear();
    shelfX_ = shelfY_ = shelfHeight_ = 0;
    overflowed_ = false;
    ++version_;
}

std::vector<GlyphAtlas::Quad> GlyphAtlas::Place(float x, float y, const char* text, float size)
{
    std::vector<Quad> quads;
    // Written as !(size > 0) so that NaN is refused too.
    if (text == nullptr || !(size > 0.0f) || size > 1e5f || !Start())
        return quads;
    const long size64 = std::max(1L, std::lround(size * 64.0f));
    const int ascent = Ascent(size64);
    float pen = x;
    int line = 0;
    while (*text != '\0') {
        const char32_t code = NextCodePoint(text);
        if (code == '\n') {
            pen = x;
            ++line;
            continue;
        }
        if (IsControl(code))
            continue;
        const auto [face, glyph] = Resolve(code);
        const Slot* slot = Get(face, glyph, size64, true);
        if (slot->placed) {
            Quad quad;
            quad.left = static_cast<int>(std::lround(pen)) + slot->bearingX;
            // Each line is rounded from its exact position, so errors do not add up: at size 12.5
            // from 0 the tops are 0, 13 and 25. bearingY counts upwards from the baseline, hence
            // the subtraction.
            quad.top = static_cast<int>(std::lround(y + static_cast<float>(line) * size)) + ascent -
                       slot->bearingY;
            quad.width = slot->width;
            quad.height = slot->height;
            quad.atlasX = slot->atlasX;
            quad.atlasY = slot->atlasY;
            quads.push_back(quad);
        }
        // Also for a glyph that was not placed, so a missing one leaves its gap and the rest of
        // the line stays where it was.
        pen += slot->advance;
    }
    return quads;
}

float GlyphAtlas::Advance(char32_t code, long size64)
{
    constexpr size_t kSizes = 8;
    auto found = std::find_if(advances_.begin(), advances_.end(),
                              [&](const Advances& a) { return a.size64 == size64; });
    if (found == advances_.end()) {
        // The list runs from the most to the least recently used size, so the last one is the one
        // to drop.
        if (advances_.size() == kSizes)
            advances_.pop_back();
        Advances fresh;
        fresh.size64 = size64;
        // NaN marks an unknown advance because 0 is a real one, as for combining marks.
        fresh.low.assign(kLowCodes, std::numeric_limits<float>::quiet_NaN());
        advances_.insert(advances_.begin(), std::move(fresh));
        found = advances_.begin();
    } else if (found != advances_.begin()) {
        // Moves the found size to the front and keeps the order of the others: a, b, c with c
        // found becomes c, a, b.
        std::rotate(advances_.begin(), found, found + 1);
        found = advances_.begin();
    }
    float* known = nullptr;
    if (code < kLowCodes) {
        known = &found->low[code];
        if (!std::isnan(*known))
            return *known;
    } else if (const auto it = found->high.find(code); it != found->high.end()) {
        return it->second;
    }
    const auto [face, glyph] = Resolve(code);
    // Without a bitmap, so measuring text that is not drawn uses no room in the image.
    const float advance = Get(face, glyph, size64, false)->advance;
    if (known != nullptr)
        *known = advance;
    else
        found->high.emplace(code, advance);
    return advance;
}

// Adds up the same unhinted advances as Place. Refused input gives 0 by 0, while an empty string
// is one line high. Without fonts the width is 0 but lines still count.
void GlyphAtlas::Measure(const char* text, float size, float& width, float& height)
{
    width = 0;
    height = 0;
    if (text == nullptr || !(size > 0.0f) || size > 1e5f)
        return;
    const bool fonts = Start();
    const long size64 = std::max(1L, std::lround(size * 64.0f));
    float line = 0;
    int lines = 1;
    while (*text != '\0') {
        const char32_t code = NextCodePoint(text);
        if (code == '\n') {
            width = std::max(width, line);
            line = 0;
            ++lines;
            continue;
        }
        if (IsControl(code) || !fonts)
            continue;
        line += Advance(code, size64);
    }
    // The last line has no line break to close it, so it is compared here.
    width = std::max(width, line);
    // A trailing line break counts as a further line: "ab\n" at size 20 is 40 high.
    height = size * static_cast<float>(lines);
}

}  // namespace lg
