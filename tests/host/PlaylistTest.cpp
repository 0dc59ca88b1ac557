#include "host/Playlist.h"

#include "host/audio/DemoTune.h"

#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include <unistd.h>

namespace lumor {
namespace {

// SDL's dummy driver consumes audio in real time, unless the runner chose a driver.
const bool kDummyAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

// Tracks made in memory, each a second long, in the order they were added.
void AddTunes(Playlist& playlist, int count)
{
    for (int i = 0; i < count; ++i)
        playlist.AddStream(std::make_shared<DemoTune>(1.0, 8000), "tune " + std::to_string(i));
}

bool IsPermutation(const std::vector<size_t>& order)
{
    std::vector<size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> all(order.size());
    std::iota(all.begin(), all.end(), size_t{0});
    return sorted == all;
}

}  // namespace

TEST(Playlist, ShuffleKeepsTheTrackPlayingAndRepeatWraps)
{
    ASSERT_TRUE(kDummyAudio);
    Playlist playlist;
    AddTunes(playlist, 12);
    playlist.SeedShuffle(7);
    std::string error;
    ASSERT_TRUE(playlist.Start(error)) << error;
    playlist.Next();
    playlist.Next();
    ASSERT_EQ(playlist.Current(), 2u);
    EXPECT_EQ(playlist.Title(), "tune 2");

    playlist.OnKey('S');
    EXPECT_TRUE(playlist.Shuffle());
    EXPECT_EQ(playlist.Current(), 2u);  // what plays goes on playing
    EXPECT_EQ(playlist.Order().front(), 2u);
    EXPECT_TRUE(IsPermutation(playlist.Order()));
    std::vector<size_t> identity(12);
    std::iota(identity.begin(), identity.end(), size_t{0});
    EXPECT_NE(playlist.Order(), identity);
    playlist.Next();
    const size_t shuffled = playlist.Current();
    EXPECT_EQ(shuffled, playlist.Order()[1]);

    playlist.OnKey('S');  // off: the list's own order, from the track playing
    EXPECT_FALSE(playlist.Shuffle());
    EXPECT_EQ(playlist.Order(), identity);
    EXPECT_EQ(playlist.Current(), shuffled);

    // At the last track, next stays there without repeat and wraps with it.
    while (playlist.Current() + 1 < playlist.Size())
        playlist.Next();
    playlist.Next();
    EXPECT_EQ(playlist.Current(), 11u);
    playlist.SetRepeat(true);
    playlist.Next();
    EXPECT_EQ(playlist.Current(), 0u);
}

TEST(Playlist, VolumeKeysStepMuteAndTellTheListener)
{
    ASSERT_TRUE(kDummyAudio);
    Playlist playlist;
    AddTunes(playlist, 1);
    std::vector<int> told;
    playlist.SetVolumeListener([&](int volume) { told.push_back(volume); });
    std::string error;
    ASSERT_TRUE(playlist.Start(error)) << error;
    const uint64_t changes = playlist.Transport().changes;

    const struct {
        int start;
        int key;
        int volume;
    } cases[] = {
        {100, VK_UP, 100}, {100, VK_DOWN, 95}, {0, VK_DOWN, 0}, {0, VK_UP, 5},
        {62, VK_UP, 65},   {62, VK_DOWN, 60},  {3, VK_DOWN, 0}, {98, VK_UP, 100},
    };
    for (const auto& c : cases) {
        playlist.SetVolume(c.start);
        told.clear();
        playlist.OnKey(c.key);
        EXPECT_EQ(playlist.Volume(), c.volume) << c.start;
        EXPECT_EQ(told, std::vector<int>{c.volume}) << c.start;
    }
    playlist.OnKey('M');
    EXPECT_TRUE(playlist.Muted());
    EXPECT_TRUE(playlist.Transport().muted);
    playlist.OnKey(VK_UP);  // changing the volume is meant to be heard
    EXPECT_FALSE(playlist.Muted());
    EXPECT_GT(playlist.Transport().changes, changes);
}

// A drop comes from another program: "/dev/stdin" or "-" dropped is a name like any other,
// never a wait for the song on our standard input (here a pipe whose writer stays open).
TEST(Playlist, ADropNeverReadsStandardInput)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    dup2(ends[0], 0);
    Playlist playlist;
    playlist.OnDrop("/dev/stdin");
    playlist.OnDrop("-");
    dup2(saved, 0);
    close(saved);
    close(ends[0]);
    close(ends[1]);
    // The pipe is skipped; "-" is a file of that name, tried at once and missing.
    EXPECT_EQ(playlist.Size(), 1u);
    EXPECT_EQ(playlist.Failures(), 2);
}

}  // namespace lumor
