/*
 * Feeds a roster hand-written updates and checks which player's line it reports as now playing.
 * Each update carries a player's name, whether it plays and, optionally, a new line, so the order
 * of the calls is what decides the outcome. The bound on players and the joining of artist and
 * title are checked apart.
 */
#include "host/desktop/PlayerRoster.h"

#include <gtest/gtest.h>

using lumor::PlayerRoster;

TEST(PlayerRoster, NamesThePlayerThatStartedLastWhileAnyPlays)
{
    PlayerRoster roster;
    EXPECT_EQ(roster.NowPlaying(), "");
    roster.Update(":1.1", true, "A \u2013 One");
    roster.Update(":1.2", false, "B \u2013 Two");
    EXPECT_EQ(roster.NowPlaying(), "A \u2013 One");
    // With nullopt the line given while the player was stopped is kept and now shows.
    roster.Update(":1.2", true, std::nullopt);
    EXPECT_EQ(roster.NowPlaying(), "B \u2013 Two");
    // Still playing is no new start; a new track of the older one does not win it back.
    roster.Update(":1.1", true, "A \u2013 Three");
    EXPECT_EQ(roster.NowPlaying(), "B \u2013 Two");
    roster.Update(":1.2", false, std::nullopt);
    EXPECT_EQ(roster.NowPlaying(), "A \u2013 Three");
    roster.Update(":1.2", true, std::nullopt);
    roster.Remove(":1.2");
    EXPECT_EQ(roster.NowPlaying(), "A \u2013 Three");
    roster.Update(":1.1", false, std::nullopt);
    EXPECT_EQ(roster.NowPlaying(), "");
}

TEST(PlayerRoster, FollowsNoMorePlayersThanItsBound)
{
    PlayerRoster roster;
    for (size_t i = 0; i < PlayerRoster::kMaxPlayers; ++i)
        roster.Update(":1." + std::to_string(i), false, "x");
    // The roster is full, so this new name is dropped even though it is the one playing.
    roster.Update(":2.0", true, "flood");
    EXPECT_FALSE(roster.Has(":2.0"));
    EXPECT_EQ(roster.NowPlaying(), "");
}

TEST(PlayerRoster, TheLineHasWhatTheTagsHave)
{
    EXPECT_EQ(PlayerRoster::Line("Artist", "Title"), "Artist \u2013 Title");
    EXPECT_EQ(PlayerRoster::Line("", "Title"), "Title");
    EXPECT_EQ(PlayerRoster::Line("Artist", ""), "Artist");
    EXPECT_EQ(PlayerRoster::Line("", ""), "");
}
