#include "host/audio/AudioPlayer.h"

#include "host/audio/AudioCapture.h"
#include "host/audio/DemoTune.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace lumor {

namespace {

// Run directly or through ctest, these tests use SDL's dummy driver, which
// consumes audio in real time, unless the runner chose a driver itself.
const bool kDummyAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs the block with SDL_AUDIODRIVER pointing at a driver that does not exist.
class NoAudioDevice {
public:
    // The old value is copied before setenv runs, since the pointer from getenv may not survive
    // the change.
    NoAudioDevice()
    {
        if (const char* v = std::getenv("SDL_AUDIODRIVER"))
            saved_ = v;
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    }
    // Puts the environment back so that later tests in the same process find their driver again;
    // an empty saved_ means there is nothing to restore.
    ~NoAudioDevice()
    {
        if (saved_.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    }

private:
    std::string saved_;
};

}  // namespace

// Real-time consumption means positions can be checked only loosely.
TEST(AudioPlayer, PlaysPausesSeeksAndStops)
{
    ASSERT_TRUE(kDummyAudio);
    DemoTune tune(2.0, 48000);
    AudioPlayer player;
    std::string error;
    ASSERT_TRUE(player.Open(tune, error)) << error;
    EXPECT_GT(player.LatencySeconds(), 0.0);
    EXPECT_LT(player.LatencySeconds(), 0.2);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.HeardSample(), 0);

    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    Sleep(250);
    const int64_t heard = player.HeardSample();
    EXPECT_GT(heard, 48000 / 20);
    EXPECT_LT(heard, 48000);

    player.Pause();
    EXPECT_FALSE(player.IsPlaying());
    const int64_t paused = player.HeardSample();
    Sleep(100);
    EXPECT_EQ(player.HeardSample(), paused);
    player.Play();  // plays on from where it paused
    Sleep(100);
    EXPECT_GT(player.HeardSample(), paused);

    player.Seek(1.5);
    const int64_t sought = player.HeardSample();
    EXPECT_GE(sought, 72000);
    EXPECT_LT(sought, 72000 + 48000 / 5);
    player.Seek(-4.0);
    EXPECT_LT(player.HeardSample(), 48000 / 5);
    player.Seek(1e9);
    EXPECT_EQ(player.HeardSample(), tune.LengthFrames());
    EXPECT_TRUE(player.IsFinished());
    EXPECT_FALSE(player.IsPlaying());

    player.Stop();
    EXPECT_EQ(player.HeardSample(), 0);
    EXPECT_FALSE(player.IsFinished());
}

TEST(AudioPlayer, ReachesTheEnd)
{
    DemoTune tune(0.3, 48000);
    AudioPlayer player;
    std::string error;
    ASSERT_TRUE(player.Open(tune, error)) << error;
    player.Play();
    // Polls for at least 2 s in total before giving up on a 0.3 s tune, so a normal run ends early
    // and a stuck player cannot hang the test.
    for (int i = 0; i < 200 && !player.IsFinished(); ++i)
        Sleep(10);
    EXPECT_TRUE(player.IsFinished());
    EXPECT_EQ(player.HeardSample(), tune.LengthFrames());
    // Play after the end starts over.
    player.Play();
    EXPECT_LT(player.HeardSample(), 48000 / 10);
    EXPECT_TRUE(player.IsPlaying());
}

// What play mode's sync is measured against: the hold-back as the delay line holds it,
// all at once before any sound, then growing by playing 1% slower, never by a gap.
TEST(AudioPlayer, TheHoldBackIsWhatTheLineHoldsAndFollowsAChangeByDegrees)
{
    DemoTune tune(3.0, 48000);
    AudioPlayer player;
    std::string error;
    ASSERT_TRUE(player.Open(tune, error)) << error;
    EXPECT_EQ(player.HeldBackSeconds(), 0.0);
    player.SetDelay(0.1);
    player.Play();
    Sleep(200);
    EXPECT_NEAR(player.HeldBackSeconds(), 0.1, 0.002);
    player.SetDelay(0.2);
    Sleep(500);
    // 1% of what played since: about 5 ms.
    EXPECT_GT(player.HeldBackSeconds(), 0.1005);
    EXPECT_LT(player.HeldBackSeconds(), 0.11);
}

// The queued stream follows the current one on the same device, at its own rate
// resampled to the device's, and the positions and length are the new stream's.
TEST(AudioPlayer, AQueuedStreamFollowsOnTheSameDeviceResampled)
{
    ASSERT_TRUE(kDummyAudio);
    DemoTune first(0.3, 48000);
    DemoTune second(0.5, 22050);
    AudioPlayer player;
    std::string error;
    ASSERT_TRUE(player.Open(first, error)) << error;
    ASSERT_TRUE(player.Queue(second, error)) << error;
    EXPECT_EQ(player.OutputRate(), 48000);
    player.Play();
    for (int i = 0; i < 200 && player.Advances() == 0; ++i)
        Sleep(10);
    EXPECT_EQ(player.Advances(), 1u);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_NEAR(player.LengthSeconds(), 0.5, 0.01);
    EXPECT_LT(player.HeardSeconds(), 0.1);
    EXPECT_FALSE(player.Unqueue()) << "already taken";
    for (int i = 0; i < 200 && !player.IsFinished(); ++i)
        Sleep(10);
    EXPECT_TRUE(player.IsFinished());
    EXPECT_NEAR(player.HeardSeconds(), 0.5, 0.01);
    EXPECT_EQ(player.OutputRate(), 48000);

    // Taken back before the end, a queued stream is never played.
    ASSERT_TRUE(player.Open(first, error)) << error;
    ASSERT_TRUE(player.Queue(second, error)) << error;
    EXPECT_TRUE(player.Unqueue());
    player.Play();
    for (int i = 0; i < 200 && !player.IsFinished(); ++i)
        Sleep(10);
    EXPECT_TRUE(player.IsFinished());
    EXPECT_EQ(player.Advances(), 1u);
}

TEST(AudioPlayer, FailsClearlyWithoutAnyAudioDevice)
{
    // Declared first and so destroyed last: the driver name is restored only after the player and
    // the capture are gone.
    NoAudioDevice none;
    DemoTune tune(0.2, 48000);
    AudioPlayer player;
    std::string error;
    EXPECT_FALSE(player.Open(tune, error));
    EXPECT_EQ(error.rfind("cannot open audio output: ", 0), 0u) << error;
    EXPECT_FALSE(player.IsOpen());
    // Calls on a player that never opened are harmless.
    player.Play();
    player.Seek(1.0);
    EXPECT_EQ(player.HeardSample(), 0);
    EXPECT_FALSE(player.IsPlaying());

    AudioCapture capture;
    EXPECT_FALSE(capture.Open("", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(AudioCapture::ListDevices().empty());
}

TEST(AudioPlayer, RefusesAnEmptyClip)
{
    AudioPlayer player;
    std::string error;
    DemoTune empty(0.0, 48000);
    EXPECT_FALSE(player.Open(empty, error));
    EXPECT_FALSE(error.empty());
}

TEST(AudioCapture, DefaultDeviceFillsTheRingAndUnknownNamesFail)
{
    AudioCapture capture;
    std::string error;
    EXPECT_FALSE(capture.Open("no such microphone", error));
    EXPECT_EQ(error, "no capture device named \"no such microphone\" (see 'lumor devices')");

    ASSERT_TRUE(capture.Open("", error)) << error;
    EXPECT_GT(capture.SampleRate(), 0);
    // 7.0 is a marker no silent device produces, so any slot that Latest leaves unwritten shows
    // up.
    std::vector<float> latest(2000, 7.0f);
    capture.Latest(latest.data(), latest.size());
    for (float s : latest)
        ASSERT_EQ(s, 0.0f);  // silence from the dummy device, zeros before it speaks
    // Samples arrive in real time after Open returns, so this waits for the first ones, for about
    // a second at the least.
    for (int i = 0; i < 100 && capture.TotalSamples() == 0; ++i)
        Sleep(10);
    EXPECT_GT(capture.TotalSamples(), 0);
    std::vector<float> many(AudioCapture::kRingSize * 2, 7.0f);
    capture.Latest(many.data(), many.size());  // more than the ring holds: padded, never overrun
    EXPECT_EQ(many.front(), 0.0f);
    capture.Close();
    EXPECT_FALSE(capture.IsOpen());
}

}  // namespace lumor
