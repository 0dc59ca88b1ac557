#include "host/desktop/TagText.h"

#include "host/app/ShownText.h"

#include <gtest/gtest.h>

#include <string>

using lumor::ShownTag;

// What the bus carries must be UTF-8, and what shows of it is what every message shows.
TEST(TagText, ATagIsShownAsMessagesShowIt)
{
    EXPECT_EQ(ShownTag("Ana \u00d8 \u2013 \u591c"), "Ana \u00d8 \u2013 \u591c");
    EXPECT_EQ(ShownTag("Bad\x07\x1b[2J\nName\xff"), "Bad\\x07\\x1B[2J\\nName\\xFF");
    const std::string longer(1000, 'a');
    EXPECT_EQ(ShownTag(longer), lumor::Shown(longer));
}

// Of a flood only its ends are read, and they are what shows of it.
TEST(TagText, AHugeTagIsBoundedAndKeepsItsEnds)
{
    std::string huge = "Start";
    huge.append(256 << 20, '\x01');
    huge += "End";
    const std::string shown = ShownTag(huge);
    EXPECT_EQ(shown.rfind("Start\\x01", 0), 0u) << shown.substr(0, 40);
    EXPECT_EQ(shown.substr(shown.size() - 7), "\\x01End");
    EXPECT_LE(shown.size(), lumor::kShownCharacters * 4);
}
