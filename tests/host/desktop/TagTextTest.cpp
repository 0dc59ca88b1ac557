#include "host/desktop/TagText.h"

#include <gtest/gtest.h>

#include <string>

using lumor::CleanTagText;

TEST(TagText, KeepsOneLineOfValidTextAndCutsItWithAnEllipsis)
{
    const struct {
        std::string raw;
        size_t max;
        std::string clean;
    } cases[] = {
        {"Ana \u00d8 \u2013 \u591c", 200, "Ana \u00d8 \u2013 \u591c"},
        {"  two\tlines\nand\r\n  a bell\x07 ", 200, "two lines and a bell"},
        {"esc\x1b[31mred", 200, "esc [31mred"},
        {"c1\xc2\x85next", 200, "c1 next"},         // U+0085, a line break of its own
        {"\u202eevil\u2066x\u2069", 200, "evilx"},  // direction overrides go
        {"bad\xff\xfe"
         "byte",
         200, "bad\ufffd\ufffdbyte"},
        {"cut\xe2\x82", 200, "cut\ufffd\ufffd"},  // a sequence the text ends inside
        {"\xc0\xaf"
         "overlong",
         200, "\ufffd\ufffdoverlong"},
        {"\xed\xa0\x80"
         "surrogate",
         200, "\ufffd\ufffd\ufffdsurrogate"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcde\u2026"},
        {"abcd efgh", 6, "abcd\u2026"},                         // no space before the ellipsis
        {"\u00d8\u00d8\u00d8\u00d8", 3, "\u00d8\u00d8\u2026"},  // cut between characters
        {"x", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(CleanTagText(c.raw, c.max), c.clean);
    }
}

TEST(TagText, AHugeTagIsBounded)
{
    const std::string huge(64 << 20, 'a');
    const std::string clean = CleanTagText(huge);
    EXPECT_EQ(clean, std::string(lumor::kTagCharacters - 1, 'a') + "\u2026");
}
