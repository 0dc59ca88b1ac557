// Dialog template text format.
//
// One statement per line; blank lines and lines starting with '#' are ignored.
// Tokens are separated by blanks; a string is in double quotes and may hold the
// escapes \n, \t, \" and \\. Numbers are decimal (a leading '-' allowed) or hex
// with 0x. The header statements come first, in any order, then the controls:
//
//   DIALOG <width> <height>                        size in dialog units (required)
//   STYLE <number>                                 window style of the dialog
//   CAPTION "<text>"
//   FONT <points> <weight> <italic 0|1> <charset> "<name>"
//   CONTROL <id> <kind> <x> <y> <width> <height> "<text>" [<style>...]
//
// kind is BUTTON (push button), TRACKBAR, STATIC (text), GROUPBOX, AUTORADIO
// (automatic radio button) or AUTOCHECK (automatic check box). A style is TABSTOP,
// GROUP, or for a trackbar BOTH, NOTICKS, AUTOTICKS; a number is or-ed in as it is.
// Controls keep the order of the file, which is also the tab and group order.
#include "DialogTemplate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lw {
namespace {

// The quoted flag keeps the string "12" apart from the number 12, and the string "TABSTOP" from
// the style word. It also tells an empty string, which is a token with no text, from a missing
// one.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into tokens; false on an unterminated string or unknown escape.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& why)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return counts as a blank, so text with CRLF line ends parses the same as text
        // with bare newlines.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char s = line[i++];
                if (s == '"') {
                    closed = true;
                    break;
                }
                // An escape takes two characters, so \" adds a quote mark without closing the
                // string. A backslash as the last character of the line leaves the loop with
                // closed still false and is reported as an unterminated string.
                if (s == '\\') {
                    if (i >= line.size())
                        break;
                    char e = line[i++];
                    switch (e) {
                    case 'n': token.text += '\n'; break;
                    case 't': token.text += '\t'; break;
                    case '"': token.text += '"'; break;
                    case '\\': token.text += '\\'; break;
                    default: why = std::string("unknown escape \\") + e; return false;
                    }
                } else {
                    token.text += s;
                }
            }
            if (!closed) {
                why = "unterminated string";
                return false;
            }
        } else {
            // An opening quote also ends a bare word, so CAPTION"Hi" gives the same two tokens as
            // CAPTION "Hi". A bare token has at least one character, which Parse relies on when it
            // looks at text[0].
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"') {
                token.text += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// Accepts only an unquoted token that is a number from end to end and lies within minValue and
// maxValue, both included. On failure out is left as it was.
bool ToNumber(const Token& token, long long minValue, long long maxValue, long long& out)
{
    if (token.quoted || token.text.empty())
        return false;
    const char* begin = token.text.c_str();
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an old value
    // would otherwise fail a good number. The test of *end turns down trailing characters, as in
    // 12px, and words without digits, where end stays at the start.
    errno = 0;
    long long value = std::strtoll(begin, &end, 0);
    if (errno != 0 || *end != '\0' || value < minValue || value > maxValue)
        return false;
    out = value;
    return true;
}

bool ToKind(const std::string& word, ControlKind& kind)
{
    static const struct {
        const char* name;
        ControlKind kind;
    } kKinds[] = {
        {"BUTTON", ControlKind::PushButton},
        {"TRACKBAR", ControlKind::Trackbar},
        {"STATIC", ControlKind::Static},
        {"GROUPBOX", ControlKind::GroupBox},
        {"AUTORADIO", ControlKind::AutoRadioButton},
        {"AUTOCHECK", ControlKind::AutoCheckBox},
    };
    for (const auto& k : kKinds) {
        if (word == k.name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

// Or-s one style token into style, so a control's tokens add up: BOTH NOTICKS on a trackbar gives
// 0x0008 | 0x0010 = 0x0018. The kind must be known before the call, because the TBS_ words are
// refused for other controls.
bool ToStyle(const Token& token, ControlKind kind, DWORD& style)
{
    static const struct {
        const char* name;
        DWORD bits;
        bool trackbarOnly;
    } kStyles[] = {
        {"TABSTOP", WS_TABSTOP, false},     {"GROUP", WS_GROUP, false},
        {"BOTH", TBS_BOTH, true},           {"NOTICKS", TBS_NOTICKS, true},
        {"AUTOTICKS", TBS_AUTOTICKS, true},
    };
    if (token.quoted)
        return false;
    for (const auto& s : kStyles) {
        if (token.text == s.name) {
            if (s.trackbarOnly && kind != ControlKind::Trackbar)
                return false;
            style |= s.bits;
            return true;
        }
    }
    // A word not in the table is tried as a raw number. It is held in a long long because the
    // limit 0xFFFFFFFF does not fit a signed 32-bit type. Raw bits are not checked against the
    // kind.
    long long bits = 0;
    if (!ToNumber(token, 0, 0xFFFFFFFFll, bits))
        return false;
    style |= static_cast<DWORD>(bits);
    return true;
}

}  // namespace

// Win32 has no separate classes for group boxes, radio buttons and check boxes: they are all
// Button windows told apart by style, so they share the default case with push buttons.
const char* DialogTemplate::ClassName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Trackbar: return "msctls_trackbar32";
    case ControlKind::Static: return "Static";
    default: return "Button";
    }
}

// Reads the text line by line: Tokenize splits a line, the first token picks the statement, and
// its branch checks the token count and ranges before storing anything. The first bad line ends
// the parse. error may be null and is written only on failure.
bool DialogTemplate::Parse(const char* text, size_t size, std::string* error)
{
    *this = DialogTemplate();
    // Everything is collected here and moved into this object only at the very end, so a failure
    // halfway through cannot leave a partly filled template behind.
    DialogTemplate result;
    bool haveSize = false;
    int lineNumber = 0;
    std::string why;
    size_t pos = 0;

    // Returns false so that callers can write return fail(...). lineNumber is captured by
    // reference, so the message carries the line being read at that moment, and zero leaves the
    // prefix out.
    auto fail = [&](const std::string& message) {
        if (error)
            *error =
                lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " + message : message;
        return false;
    };

    while (pos < size) {
        size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        // Steps over the newline. For a last line without one, pos becomes size + 1, which still
        // ends the loop.
        pos = end + 1;
        ++lineNumber;
        // ToNumber reads its token as a C string and would stop at a NUL, taking the part before
        // it for the whole number. Refusing the line here rules that out.
        if (line.find('\0') != std::string::npos)
            return fail("NUL in text");

        std::vector<Token> tokens;
        if (!Tokenize(line, tokens, why))
            return fail(why);
        if (tokens.empty() || (!tokens[0].quoted && tokens[0].text[0] == '#'))
            continue;
        const Token& head = tokens[0];
        if (head.quoted)
            return fail("statement expected");
        // Numbers are parsed into this scratch array first and copied to the result once the whole
        // statement has passed. A repeated header statement replaces the earlier values, while
        // each CONTROL adds an entry.
        long long n[6] = {};

        if (head.text == "DIALOG") {
            if (tokens.size() != 3 || !ToNumber(tokens[1], 1, 0x7FFF, n[0]) ||
                !ToNumber(tokens[2], 1, 0x7FFF, n[1])) {
                return fail("DIALOG <width> <height> expected");
            }
            result.width = static_cast<int>(n[0]);
            result.height = static_cast<int>(n[1]);
            haveSize = true;
        } else if (head.text == "STYLE") {
            if (tokens.size() != 2 || !ToNumber(tokens[1], 0, 0xFFFFFFFFll, n[0])) {
                return fail("STYLE <number> expected");
            }
            result.style = static_cast<DWORD>(n[0]);
        } else if (head.text == "CAPTION") {
            if (tokens.size() != 2 || !tokens[1].quoted)
                return fail("CAPTION \"<text>\" expected");
            result.caption = tokens[1].text;
        } else if (head.text == "FONT") {
            if (tokens.size() != 6 || !ToNumber(tokens[1], 1, 72, n[0]) ||
                !ToNumber(tokens[2], 0, 1000, n[1]) || !ToNumber(tokens[3], 0, 1, n[2]) ||
                !ToNumber(tokens[4], 0, 255, n[3]) || !tokens[5].quoted) {
                return fail("FONT <points> <weight> <italic> <charset> \"<name>\" expected");
            }
            result.fontPoints = static_cast<int>(n[0]);
            result.fontWeight = static_cast<int>(n[1]);
            result.fontItalic = n[2] != 0;
            result.fontCharset = static_cast<int>(n[3]);
            result.fontName = tokens[5].text;
        } else if (head.text == "CONTROL") {
            DialogControlTemplate control;
            // Eight tokens are the statement word, id, kind, four numbers and the text. Styles are
            // optional and start at index 8.
            if (tokens.size() < 8)
                return fail("CONTROL <id> <kind> <x> <y> <w> <h> \"<text>\" expected");
            if (!ToNumber(tokens[1], -1, 0xFFFF, n[0]))
                return fail("bad control id");
            if (tokens[2].quoted || !ToKind(tokens[2].text, control.kind)) {
                return fail("unknown control kind " + tokens[2].text);
            }
            // Tokens 3 to 6 go to n[1] to n[4], after the id in n[0]. Position may be 0, but width
            // and height must be at least 1: 7 7 50 14 passes and 7 7 0 14 fails.
            for (int i = 0; i < 4; ++i) {
                if (!ToNumber(tokens[3 + i], i < 2 ? 0 : 1, 0x7FFF, n[1 + i])) {
                    return fail("bad control position or size");
                }
            }
            if (!tokens[7].quoted)
                return fail("control text expected");
            control.id = static_cast<int>(n[0]);
            control.x = static_cast<int>(n[1]);
            control.y = static_cast<int>(n[2]);
            control.width = static_cast<int>(n[3]);
            control.height = static_cast<int>(n[4]);
            control.text = tokens[7].text;
            for (size_t i = 8; i < tokens.size(); ++i) {
                if (!ToStyle(tokens[i], control.kind, control.style)) {
                    return fail("unknown style " + tokens[i].text);
                }
            }
            result.controls.push_back(std::move(control));
        } else {
            return fail("unknown statement " + head.text);
        }
    }
    // This can only be known after the last line, so the line number is reset to keep the message
    // from blaming that line. Empty text ends up here too.
    if (!haveSize) {
        lineNumber = 0;
        return fail("no DIALOG statement");
    }
    *this = std::move(result);
    return true;
}

}  // namespace lw
