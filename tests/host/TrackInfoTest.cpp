// The names a track goes by: the window title's and the on-screen line's.
#include "host/media/TrackInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(TrackLine, ArtistAndTitleWithAnEnDashElseTheFileName)
{
    // The title decides: without one the file name is used, even when the artist is known. The two
    // names differ only in their dash.
    const struct {
        const char* artist;
        const char* title;
        const char* line;
        const char* windowName;
    } cases[] = {
        {"Ana", "Night", "Ana \u2013 Night", "Ana - Night"},
        {"", "Night", "Night", "Night"},
        {"Ana", "", "03 night.flac", "03 night.flac"},
        {"", "", "03 night.flac", "03 night.flac"},
    };
    for (const auto& c : cases) {
        // TrackTags takes the title before the artist. The album is filled in to show that neither
        // name uses it.
        const lumor::TrackTags tags{c.title, c.artist, "An album"};
        EXPECT_EQ(lumor::TrackLine(tags, "music/album/03 night.flac"), c.line);
        EXPECT_EQ(lumor::TrackDisplayName(tags, "music/album/03 night.flac"), c.windowName);
    }
}

}  // namespace
