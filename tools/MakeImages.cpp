// Writes the plug-in's four images: three tileable offset maps (smooth noise turned into
// normal-map colours) and the title banner. Deterministic: the same bytes every run.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pixels are packed RGB, three bytes each with no row padding, and start out black. At does no
// bounds check, so callers stay within width and height.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Compresses in memory first, so a failed compression never creates or truncates the file.
// Failures after the handle exists all fall through to the same two release calls at the end.
bool WriteJpeg(const Image& image, const std::string& path)
{
    tjhandle handle = tjInitCompress();
    if (!handle) {
        std::fprintf(stderr, "lumor_make_images: %s\n", tjGetErrorStr());
        return false;
    }
    // A null buffer makes TurboJPEG allocate the output itself, which is why tjFree releases it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // 4:4:4 keeps the offsets' red and green apart; a subsampled chroma would smear them.
    int rc = tjCompress2(handle, image.rgb.data(), image.width, 0, image.height, TJPF_RGB, &jpeg,
                         &size, TJSAMP_444, 95, TJFLAG_ACCURATEDCT);
    bool ok = rc == 0;
    if (!ok) {
        std::fprintf(stderr, "lumor_make_images: %s\n", tjGetErrorStr2(handle));
    } else if (FILE* file = std::fopen(path.c_str(), "wb")) {
        ok = std::fwrite(jpeg, 1, size, file) == size;
        // Buffered bytes may only reach the disk here, so a full disk can show up as a failed
        // close. Closing comes before the test of ok so that a short write still closes the file.
        ok = std::fclose(file) == 0 && ok;
        if (!ok)
            std::fprintf(stderr, "lumor_make_images: cannot write %s\n", path.c_str());
    } else {
        std::fprintf(stderr, "lumor_make_images: cannot open %s\n", path.c_str());
        ok = false;
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return ok;
}

// Lattice hash in 0..1; the lattice wraps so the maps tile under wrap addressing.
float Lattice(uint32_t seed, int x, int y, int period)
{
    // The remainder of a negative number is negative in C++, hence the second step: with period 4,
    // -1 becomes 3, and 4 becomes 0.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^
                 static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    // A float holds 24 bits exactly, so the low 24 bits convert without rounding, and both 0 and 1
    // can occur.
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// Keeps 0 and 1 in place but has zero slope at both, so neighbouring cells meet without a crease;
// 0.25 gives 0.15625.
float Smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// Value noise on a lattice of `period` cells across `size` pixels.
float ValueNoise(uint32_t seed, float x, float y, int period)
{
    // The coordinates are in cells, not pixels. With 4 cells, pixel 255 is at about 3.98, so it
    // blends column 3 with column 4, which Lattice wraps to 0.
    int x0 = static_cast<int>(std::floor(x));
    int y0 = static_cast<int>(std::floor(y));
    float fx = Smooth(x - static_cast<float>(x0));
    float fy = Smooth(y - static_cast<float>(y0));
    float a = Lattice(seed, x0, y0, period), b = Lattice(seed, x0 + 1, y0, period);
    float c = Lattice(seed, x0, y0 + 1, period), d = Lattice(seed, x0 + 1, y0 + 1, period);
    float top = a + (b - a) * fx;
    float bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Sums three octaves of noise into a height field, then turns the slope at each pixel into a unit
// normal stored as a colour.
Image OffsetMap(uint32_t seed, int baseCells)
{
    constexpr int kSize = 256;
    std::vector<float> height(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float sum = 0.0f, weight = 1.0f;
            for (int octave = 0; octave < 3; ++octave) {
                // Cells double per octave, such as 4, 8, 16. The same count sets both the scale
                // and the wrap period, so each octave repeats exactly after 256 pixels; a mismatch
                // would leave a seam.
                int cells = baseCells << octave;
                float scale = static_cast<float>(cells) / kSize;
                sum += weight * ValueNoise(seed + octave * 7919u, x * scale, y * scale, cells);
                weight *= 0.5f;
            }
            height[y * kSize + x] = sum;
        }
    }
    Image image(kSize, kSize);
    const float kSteep = 8.0f;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Neighbours wrap to the opposite edge, so slopes match across the tile border too.
            // Adding kSize first turns -1 into 255.
            auto h = [&](int px, int py) {
                return height[((py + kSize) % kSize) * kSize + (px + kSize) % kSize];
            };
            // The two samples are two pixels apart, hence the half. Only differences of height
            // count, so the octave sum, which can reach 1.75, needs no normalising.
            float dx = (h(x + 1, y) - h(x - 1, y)) * 0.5f * kSteep;
            float dy = (h(x, y + 1) - h(x, y - 1)) * 0.5f * kSteep;
            float nx = -dx, ny = -dy, nz = 1.0f;
            float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            uint8_t* p = image.At(x, y);
            // Maps -1..1 to 0..255. Flat ground has the normal (0, 0, 1) and becomes 128, 128,
            // 255.
            p[0] = static_cast<uint8_t>(std::lround((nx / length * 0.5f + 0.5f) * 255.0f));
            p[1] = static_cast<uint8_t>(std::lround((ny / length * 0.5f + 0.5f) * 255.0f));
            p[2] = static_cast<uint8_t>(std::lround((nz / length * 0.5f + 0.5f) * 255.0f));
        }
    }
    return image;
}

// 5 x 7 glyphs of the title, one row per string, '#' set.
struct Glyph {
    char letter;
    const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
};

// The match is case-sensitive. A letter without a glyph gives null, and Banner then leaves its
// place blank.
const Glyph* FindGlyph(char letter)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.letter == letter)
            return &glyph;
    return nullptr;
}

Image Banner()
{
    constexpr int kWidth = 512, kHeight = 32, kScale = 3, kGap = 2, kRightMargin = 24;
    const std::string title = "Lumor";
    const int glyphWidth = 5 * kScale, glyphHeight = 7 * kScale;
    // The last letter has no gap after it: 5 * 21 - 6 = 99 pixels, which puts left at 512 - 24 -
    // 99 = 389. Writes to cover are unchecked, so a longer title must still fit; 23 letters is the
    // limit before left turns negative.
    const int textWidth =
        static_cast<int>(title.size()) * (glyphWidth + kGap * kScale) - kGap * kScale;
    const int left = kWidth - kRightMargin - textWidth;
    const int top = (kHeight - glyphHeight) / 2;
    std::vector<float> cover(kWidth * kHeight, 0.0f);
    for (size_t i = 0; i < title.size(); ++i) {
        const Glyph* glyph = FindGlyph(title[i]);
        if (!glyph)
            continue;
        int x0 = left + static_cast<int>(i) * (glyphWidth + kGap * kScale);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyph->rows[row][col] == '#')
                    for (int sy = 0; sy < kScale; ++sy)
                        for (int sx = 0; sx < kScale; ++sx)
                            cover[(top + row * kScale + sy) * kWidth + x0 + col * kScale + sx] =
                                1.0f;
    }
    // A light 3 x 3 blur softens the pixel steps of the enlarged glyphs.
    Image image(kWidth, kHeight);
    const float kGrey = 176.0f;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float sum = 0.0f, weight = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int px = x + dx, py = y + dy;
                    // Centre 4, sides 2 and corners 1 add up to 16.
                    float w = (dx == 0 && dy == 0) ? 4.0f : (dx == 0 || dy == 0) ? 2.0f : 1.0f;
                    if (px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                        sum += w * cover[py * kWidth + px];
                    // Counted even for neighbours outside the image, so these act as black and the
                    // total stays 16.
                    weight += w;
                }
            }
            // Full cover gives 176, so the value fits a byte; a pixel on the straight edge of a
            // wide stroke gets 12 / 16 of that, 132.
            uint8_t value = static_cast<uint8_t>(std::lround(sum / weight * kGrey));
            uint8_t* p = image.At(x, y);
            p[0] = p[1] = p[2] = value;
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumor_make_images <output folder>\n");
        return 2;
    }
    // The folder must already exist, since fopen creates files but not folders.
    const std::string folder = argv[1];
    bool ok = WriteJpeg(OffsetMap(11u, 4), folder + "/OffsetMap0.jpg");
    // The call stands before ok, so one failed image does not stop the others from being written,
    // yet the exit code still becomes 1.
    ok = WriteJpeg(OffsetMap(23u, 3), folder + "/OffsetMap1.jpg") && ok;
    ok = WriteJpeg(OffsetMap(37u, 5), folder + "/OffsetMap2.jpg") && ok;
    ok = WriteJpeg(Banner(), folder + "/TitleBanner.jpg") && ok;
    return ok ? 0 : 1;
}
