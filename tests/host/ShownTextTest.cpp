/*
 * Checks how names and paths are made fit to print, with tables of input and expected text.
 * Escaped makes control characters and broken bytes visible, ShortenedInTheMiddle cuts to a number
 * of characters, and Shown keeps a whole path within kShownCharacters.
 */
#include "host/app/ShownText.h"

#include <gtest/gtest.h>

namespace lumor {

TEST(ShownText, EscapesWhatWouldActOnTheTerminalAndPassesEveryScript)
{
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "Ana \u2013 Song.flac", "Ana \u2013 Song.flac"},
        {"scripts", "\u0219\u021B \u1EBF \u6771\u4EAC \u0645\u0631\u062D\u0628\u0627 \U0001F3B5",
         "\u0219\u021B \u1EBF \u6771\u4EAC \u0645\u0631\u062D\u0628\u0627 \U0001F3B5"},
        {"terminal escape", "a\x1B]0;owned\x07z", "a\\x1B]0;owned\\x07z"},
        {"clear screen", "\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
        {"line breaks and tabs", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
        {"delete", "a\x7F", "a\\x7F"},
        {"C1 control (CSI)", "a\u009B2Jb", "a\\u009B2Jb"},
        {"right-to-left override", "evil\u202Egnp.mp3", "evil\\u202Egnp.mp3"},
        {"isolate and line separator", "\u2066x\u2069\u2028", "\\u2066x\\u2069\\u2028"},
        {"bytes that are not UTF-8", "caf\xE9 \xC3", "caf\\xE9 \\xC3"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"backslash stays", "C:\\Music", "C:\\Music"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Escaped(c.text), c.shown) << c.name;
}

TEST(ShownText, LongNamesLoseTheirMiddleAndKeepBothEnds)
{
    // The limit counts characters, not bytes, and includes the ellipsis. At 10, nine are left for
    // the name: three from the front and six from the back.
    const struct {
        std::string text;
        size_t max;
        std::string shown;
    } cases[] = {
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghij", 20, "abcdefghij"},
        {"abcdefghijk", 10, "abc\u2026fghijk"},
        {"\u00E9\u00E9\u00E9\u00E9\u00E9\u6771\u6771\u6771\u6771\u6771", 6,
         "\u00E9\u00E9\u2026\u6771\u6771\u6771"},
        {"abc", 1, "\u2026"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenedInTheMiddle(c.text, c.max), c.shown) << c.text << " to " << c.max;

    // A path far too long keeps its folder's start and its whole file name.
    const std::string path = "/music/" + std::string(400, 'x') + "/My Song.flac";
    const std::string shown = Shown(path);
    EXPECT_EQ(shown.rfind("/music/x", 0), 0u) << shown;
    EXPECT_NE(shown.find("\u2026"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 13), "/My Song.flac");
    // Shortening again to the same limit changes nothing, so the first result was already short
    // enough.
    EXPECT_EQ(ShortenedInTheMiddle(shown, kShownCharacters), shown) << "within the bound";
}

}  // namespace lumor
