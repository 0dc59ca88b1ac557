// `lumor play` heard through a PulseAudio server of the test's own, recorded from its null
// sink's monitor as a listener would hear it: songs that follow each other without a gap.
#include "X11Test.h"

#include "e2e/PulseServer.h"
#include "support/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRecordRate = 48000;

// The RMS level of a mono recording in 10 ms windows.
std::vector<double> Levels(const std::vector<int16_t>& samples)
{
    constexpr int kWindow = kRecordRate / 100;
    std::vector<double> levels;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i)
            sum += double(samples[at + i]) * samples[at + i];
        levels.push_back(std::sqrt(sum / kWindow));
    }
    return levels;
}

// The stretches at `level` or above, in seconds from the start, told apart by more than
// 0.1 s below it.
struct Sound {
    double start = 0;
    double end = 0;
    double longestQuiet = 0;  // inside it
};

std::vector<Sound> Sounds(const std::vector<double>& levels, double level)
{
    std::vector<Sound> sounds;
    int quiet = 1000;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] < level) {
            ++quiet;
            continue;
        }
        if (quiet > 10)
            sounds.push_back({i / 100.0, i / 100.0, 0});
        else
            sounds.back().longestQuiet = std::max(sounds.back().longestQuiet, quiet / 100.0);
        sounds.back().end = (i + 1) / 100.0;
        quiet = 0;
    }
    return sounds;
}

std::vector<int16_t> ReadRaw(const fs::path& file)
{
    const std::string bytes = ReadFile(file);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class X11PlaySound : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio and pactl are not installed";
        ASSERT_EQ(
            std::system(
                "command -v ffmpeg >/dev/null && command -v parec >/dev/null && command -v paplay >/dev/null"),
            0)
            << "ffmpeg, parec and paplay are needed: scripts/install-deps.sh";
        server_ = std::make_unique<PulseServer>(lumor_.Dir(), std::vector<PulseServer::Sink>{
                                                                  {"lumortest_out", "Speakers"}});
        ASSERT_TRUE(server_->Ready()) << server_->Log();
    }

    std::vector<std::pair<std::string, std::string>> Env() const { return server_->ClientEnv(); }
    void ExpectTwoSongsWithoutAGap(const std::vector<std::pair<std::string, std::string>>& env);

    // A sine made by FFmpeg: `spec` is its sine source's options.
    fs::path Sine(const std::string& name, const std::string& spec, int channels)
    {
        const fs::path path = lumor_.Dir() / name;
        EXPECT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'sine=" + spec + "' -ac " +
                               std::to_string(channels) + " '" + path.string() + "'")
                                  .c_str()),
                  0);
        return path;
    }

    // Records the sink's monitor into `file` until StopRecording. A null sink with nothing
    // playing into it gives its monitor nothing either, and digital silence may be left
    // out too, so a hum far below what counts as sound plays all along: the recording's
    // clock keeps going, and a gap is recorded as long as it is.
    void StartRecording(const fs::path& file)
    {
        const fs::path hum = Sine("hum.wav", "frequency=100:duration=120:sample_rate=48000", 1);
        // A hundredth of the sine's level, -40 dB: the server's volume is a cube.
        silence_ = SpawnChild({"paplay", "--latency-msec=10", "--volume=14100", hum.string()},
                              {"PATH=" + std::string(std::getenv("PATH")),
                               "PULSE_SERVER=" + server_->Address()},
                              lumor_.Dir() / "paplay.log");
        ASSERT_GT(silence_, 0);
        recording_ = SpawnChild(
            {"sh", "-c",
             "exec parec --device=lumortest_out.monitor --format=s16le --channels=1 --rate=" +
                 std::to_string(kRecordRate) + " --latency-msec=10 > '" + file.string() + "'"},
            {"PATH=" + std::string(std::getenv("PATH")), "PULSE_SERVER=" + server_->Address()},
            lumor_.Dir() / "parec.log");
        ASSERT_GT(recording_, 0);
        ASSERT_TRUE(session_->WaitUntil([&] { return !server_->RecordedSources().empty(); }, 10000))
            << ReadFile(lumor_.Dir() / "parec.log");
    }
    void StopRecording()
    {
        for (int* child : {&recording_, &silence_}) {
            kill(*child, SIGINT);
            waitpid(*child, nullptr, 0);
            *child = -1;
        }
    }

    std::unique_ptr<PulseServer> server_;
    int recording_ = -1;
    int silence_ = -1;
};

// Two 3 s tones, the second at another rate and with one channel: one stream carries both,
// and what comes between them is what the files hold, which is nothing. `env` is added to
// the player's.
void X11PlaySound::ExpectTwoSongsWithoutAGap(
    const std::vector<std::pair<std::string, std::string>>& env)
{
    const fs::path first = Sine("first.wav", "frequency=440:duration=3:sample_rate=44100", 2);
    const fs::path second = Sine("second.wav", "frequency=660:duration=3:sample_rate=48000", 1);
    const fs::path mark = Sine("mark.wav", "frequency=1000:duration=0.3:sample_rate=48000", 1);
    const fs::path raw = lumor_.Dir() / "heard.raw";
    std::vector<std::pair<std::string, std::string>> playerEnv = Env();
    playerEnv.insert(playerEnv.end(), env.begin(), env.end());
    StartRecording(raw);
    X11Player player =
        session_->Start(lumor_,
                        {"play", first.string(), second.string(), "--plugin",
                         X11Session::PrivatePlugin(lumor_, "[Lumor]\nFullScreen=0\n").string()},
                        playerEnv);
    ASSERT_TRUE(session_->WaitUntil([&] { return !player.Running(); }, 60000));
    // A mark in the recording of when the run ended; it is late by the time paplay takes
    // to start, so what it shows of the exit is an upper bound.
    ASSERT_EQ(std::system(("PULSE_SERVER='" + server_->Address() +
                           "' paplay --latency-msec=10 --volume=38300 '" + mark.string() + "'")
                              .c_str()),
              0);
    const LumorResult result = player.Stop(0);
    StopRecording();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "first.wav\nsecond.wav\n");

    // The songs' sine has an RMS level of 2900, the mark's 600 and the hum's 30.
    const std::vector<double> levels = Levels(ReadRaw(raw));
    const std::vector<Sound> songs = Sounds(levels, 1500);
    ASSERT_EQ(songs.size(), 1u) << "the songs as one sound; the second starts at "
                                << (songs.size() > 1 ? songs[1].start - songs[0].end : 0.0)
                                << " s after the first";
    EXPECT_NEAR(songs[0].end - songs[0].start, 6.0, 0.1) << "both songs, whole";
    // The files hold no silence between them. Closing and opening the output for each
    // song costs 0.08 s on this server, so the bound is tighter
    // than a listener's 0.1 s, or it would not tell the two apart.
    EXPECT_LE(songs[0].longestQuiet, 0.03);
    // The mark: the first window of sound after the one where the songs fade.
    size_t marked = static_cast<size_t>(std::lround(songs[0].end * 100)) + 1;
    while (marked < levels.size() && levels[marked] < 300)
        ++marked;
    EXPECT_LT(marked, levels.size()) << "the mark is in the recording";
    std::printf("between the songs: %.2f s of silence; exit at most %.2f s after the last "
                "song's end\n",
                songs[0].longestQuiet, marked / 100.0 - songs[0].end);
}

TEST_F(X11PlaySound, TwoSongsFollowEachOtherWithoutAGap)
{
    ExpectTwoSongsWithoutAGap({});
}

// Frames drawn by workers: the sound held back by what they take, it starts later and
// changes its delay without a gap, and the end of the last song is heard before the run
// ends.
TEST_F(X11PlaySound, HeldBackForFourPlayWorkersTheSongsAreWholeAndWithoutAGap)
{
    ExpectTwoSongsWithoutAGap({{"LUMOR_PLAY_WORKERS", "4"}});
}

}  // namespace
