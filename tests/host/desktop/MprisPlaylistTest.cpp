#include "host/desktop/MprisPlaylist.h"

#include <gtest/gtest.h>

TEST(MprisPlaylist, FileUrlsEscapeEveryByteButThePathsOwn)
{
    EXPECT_EQ(lumor::FileUrl("/music/a b/#1 \u00d8%.flac"),
              "file:///music/a%20b/%231%20%C3%98%25.flac");
    EXPECT_EQ(lumor::FileUrl("/x/./y/../z.ogg"), "file:///x/z.ogg");
    // A relative path is made absolute: a client cannot know lumor's folder.
    const std::string relative = lumor::FileUrl("t.wav");
    EXPECT_EQ(relative.rfind("file:///", 0), 0u) << relative;
    EXPECT_EQ(relative.substr(relative.size() - 6), "/t.wav");
}
