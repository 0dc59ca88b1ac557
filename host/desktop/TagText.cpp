#include "host/desktop/TagText.h"

#include <cstdint>

namespace lumor {
namespace {

constexpr char32_t kReplacement = 0xfffd;

// The code point at `at`, and how many bytes it took; a malformed, overlong or surrogate
// sequence is one bad byte.
char32_t Decode(std::string_view text, size_t at, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    length = 1;
    if (lead < 0x80)
        return lead;
    size_t count = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xe0) == 0xc0) {
        count = 1, value = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        count = 2, value = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        count = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    if (at + count >= text.size())
        return kReplacement;
    for (size_t i = 1; i <= count; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return kReplacement;
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return kReplacement;
    length = count + 1;
    return value;
}

void Encode(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool IsSpace(char32_t c)
{
    return c == ' ' || c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xa0 || c == 0x2028 ||
           c == 0x2029;
}

// Marks that turn the text around it: a title must not reverse the rest of a title bar.
bool IsDirectionControl(char32_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string CleanTagText(std::string_view raw, size_t maxCharacters)
{
    std::string out;
    if (maxCharacters == 0)
        return out;
    size_t kept = 0;
    bool space = false;  // a space is owed before the next character kept
    for (size_t at = 0; at < raw.size();) {
        size_t length = 1;
        const char32_t c = Decode(raw, at, length);
        at += length;
        if (IsDirectionControl(c))
            continue;
        if (IsSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (kept + (space ? 1 : 0) >= maxCharacters) {
            // Cut with room for the ellipsis, which stands for what follows.
            while (kept >= maxCharacters || (!out.empty() && out.back() == ' ')) {
                while ((static_cast<uint8_t>(out.back()) & 0xc0) == 0x80)
                    out.pop_back();
                out.pop_back();
                --kept;
            }
            Encode(0x2026, out);
            return out;
        }
        if (space) {
            out += ' ';
            ++kept;
            space = false;
        }
        Encode(c, out);
        ++kept;
    }
    return out;
}

}  // namespace lumor
