#include "host/playlist/Playlist.h"

#include "host/audio/DemoTune.h"

#include "TestAudioFiles.h"

#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <thread>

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
    EXPECT_TRUE(playlist.Transport().shuffle);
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
    EXPECT_FALSE(playlist.Transport().shuffle);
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

// What the transport keys do at the edges, and what the top band is told of it.
TEST(Playlist, NextOnTheLastTrackStopsItAndTheRepeatKeyTurnsRepeatOn)
{
    ASSERT_TRUE(kDummyAudio);
    Playlist playlist;
    AddTunes(playlist, 2);
    std::vector<std::string> started;
    playlist.SetTrackListener([&](const std::string& line) { started.push_back(line); });
    std::string error;
    ASSERT_TRUE(playlist.Start(error)) << error;
    EXPECT_TRUE(started.empty()) << "the first line waits for the window";
    playlist.Begin();
    playlist.OnKey('B');
    EXPECT_EQ(started, (std::vector<std::string>{"tune 0", "tune 1"}));

    playlist.OnKey('B');  // the last track, no repeat: stopped at its start
    EXPECT_EQ(playlist.Current(), 1u);
    EXPECT_TRUE(playlist.Transport().stopped);
    EXPECT_FALSE(playlist.Transport().paused);
    EXPECT_EQ(playlist.Transport().positionSeconds, 0.0);
    EXPECT_FALSE(playlist.Finished()) << "stopped is not over";

    playlist.OnKey('V');
    EXPECT_TRUE(playlist.Transport().stopped);
    playlist.OnKey('C');  // pause or resume plays on from the stop
    EXPECT_FALSE(playlist.Transport().stopped);

    const uint64_t changes = playlist.Transport().changes;
    playlist.OnKey('R');
    EXPECT_TRUE(playlist.Transport().repeat);
    EXPECT_GT(playlist.Transport().changes, changes) << "the band shows the change";
    playlist.OnKey('B');
    EXPECT_EQ(playlist.Current(), 0u);
    playlist.OnKey('R');
    EXPECT_FALSE(playlist.Transport().repeat);
}

// A list whose last entry is bad: said when it is first met, not again when the track
// before it ends.
TEST(Playlist, ABadLastEntryIsSaidOnce)
{
    ASSERT_TRUE(kDummyAudio);
    Playlist playlist;
    playlist.AddStream(std::make_shared<DemoTune>(0.3, 8000), "tune");
    playlist.Add("missing.flac");
    std::string error;
    ASSERT_TRUE(playlist.Start(error)) << error;
    playlist.Begin();
    testing::internal::CaptureStderr();
    playlist.Next();  // to the bad one: said, and the tune plays on
    EXPECT_EQ(playlist.Current(), 0u);
    bool finished = false;
    for (int i = 0; i < 300 && !finished; ++i) {
        finished = playlist.Finished();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(finished);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("missing.flac"), std::string::npos) << said;
    EXPECT_EQ(playlist.Failures(), 1);
}

// Started with nothing, as from a menu: the band says what to do, the run does not end,
// and a drop plays; after it, the player waits again.
TEST(Playlist, AnEmptyStartWaitsForADrop)
{
    ASSERT_TRUE(kDummyAudio);
    TestAudioFiles files;
    ASSERT_TRUE(TestAudioFiles::WriteWav(files.Path("dropped.wav"),
                                         TestAudioFiles::Sine(440, 0.3, 8000, 1600), 8000));
    Playlist playlist;
    std::string error;
    ASSERT_TRUE(playlist.Start(error)) << error;
    playlist.Begin();
    EXPECT_TRUE(playlist.Transport().waiting);
    EXPECT_EQ(playlist.TrackLine(), "Drop music here");
    EXPECT_FALSE(playlist.Finished());
    playlist.OnKey('B');  // nothing to act on
    playlist.OnKey('X');

    playlist.OnDrop(files.Path("dropped.wav"));
    EXPECT_FALSE(playlist.Transport().waiting);
    EXPECT_EQ(playlist.TrackLine(), "dropped.wav");
    for (int i = 0; i < 300 && !playlist.Transport().waiting; ++i) {
        EXPECT_FALSE(playlist.Finished());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(playlist.Transport().waiting) << "waiting again after the song";
    EXPECT_EQ(playlist.TrackLine(), "Drop music here");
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
