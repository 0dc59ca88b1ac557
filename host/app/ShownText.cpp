#include "host/app/ShownText.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace lumor {
namespace {

// The length of the well-formed UTF-8 character at `text[at]` and its code point, or 0
// for a byte that starts none (overlong forms and surrogates are not UTF-8).
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& code)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Characters that are not drawn but act: C0 and C1 controls, and the marks that reorder or
// redirect the text shown around them (a file name that displays as another one).
bool MustEscape(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C ||
           (code >= 0x200E && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

}  // namespace

std::string Escaped(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    char escape[12];
    for (size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const size_t length = DecodeUtf8(text, at, code);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<uint8_t>(text[at]));
            shown += escape;
            ++at;
            continue;
        }
        if (!MustEscape(code)) {
            shown.append(text, at, length);
        } else if (code == '\n') {
            shown += "\\n";
        } else if (code == '\t') {
            shown += "\\t";
        } else if (code == '\r') {
            shown += "\\r";
        } else if (code < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(code));
            shown += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            shown += escape;
        }
        at += length;
    }
    return shown;
}

std::string ShortenedInTheMiddle(std::string_view text, size_t maxCharacters)
{
    // Where each character starts; a byte that is not UTF-8 counts as one.
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size();) {
        starts.push_back(at);
        char32_t code = 0;
        const size_t length = DecodeUtf8(text, at, code);
        at += length == 0 ? 1 : length;
    }
    if (starts.size() <= maxCharacters)
        return std::string(text);
    if (maxCharacters == 0)
        return {};
    const size_t kept = maxCharacters - 1;  // one for the ellipsis
    const size_t head = kept * 2 / 5;
    const size_t tail = kept - head;
    std::string shown(text.substr(0, starts[head]));
    shown += "\u2026";
    if (tail > 0)
        shown += text.substr(starts[starts.size() - tail]);
    return shown;
}

std::string Shown(std::string_view text, size_t maxCharacters)
{
    return ShortenedInTheMiddle(Escaped(text), maxCharacters);
}

}  // namespace lumor
