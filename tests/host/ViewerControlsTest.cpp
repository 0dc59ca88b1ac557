// What the viewer's keys and options rest on: the sensitivity's steps and bounds and where
// it is kept, the shapes' names, --cycle's timing and beats, the media keys, and the
// picture's file name and its never-overwriting write.
#include "host/app/HostOptions.h"
#include "host/play/HostSettings.h"
#include "host/play/ShapeCycle.h"
#include "host/plugin/ShapeNames.h"
#include "host/play/Snapshot.h"
#include "host/play/SpectrumGain.h"
#include "host/play/VisualizationLoop.h"

#include "support/ScopedEnv.h"

#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using lumortest::ScopedEnv;

namespace {

TEST(SpectrumGain, StepsByOneAndAHalfDbWithinTwelveEitherWay)
{
    // A step goes to the next multiple of 1.5 rather than adding 1.5: 2 goes up to 3 and down to
    // 1.5. A value out of range is first brought to the bound, so 40 down is 12 and then 10.5,
    // while NaN and infinity count as 0.
    const struct {
        double from;
        bool up;
        double to;
    } cases[] = {
        {0, true, 1.5},    {0, false, -1.5},   {1.5, true, 3},    {-1.5, true, 0},
        {10.5, true, 12},  {12, true, 12},     {-12, false, -12}, {-10.5, false, -12},
        {2, true, 3},      {2, false, 1.5},    {-2, false, -3},   {-2, true, -1.5},
        {40, false, 10.5}, {-40, true, -10.5}, {NAN, true, 1.5},  {INFINITY, false, -1.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(lumor::StepGain(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");

    // Sixteen steps cover the whole range, and the same number bring it back.
    double db = lumor::kMinGainDb;
    int steps = 0;
    // Multiples of 1.5 are exact in a double, so the loop lands on the maximum itself: 24 dB / 1.5
    // = 16 steps, with no extra one from rounding.
    for (; db < lumor::kMaxGainDb; ++steps)
        db = lumor::StepGain(db, true);
    EXPECT_EQ(steps, 16);
}

TEST(SpectrumGain, ScalesTheSpectrumRoundedAndClampedAndLeavesItAloneAtZero)
{
    uint8_t spectrum[kSpectrumBands];
    // Apply works in place, so the bands are filled anew before each gain. Up to 255 a band's
    // value is its index, which makes the expected numbers below easy to follow.
    auto fill = [&] {
        for (int band = 0; band < kSpectrumBands; ++band)
            spectrum[band] = static_cast<uint8_t>(band % 256);
    };
    lumor::SpectrumGain gain;
    fill();
    gain.SetDb(0);
    gain.Apply(spectrum);
    for (int band = 0; band < kSpectrumBands; ++band)
        ASSERT_EQ(spectrum[band], band % 256);

    // 6 dB is a factor of 10^(6/20), about 1.995: 10 becomes 19.95 and rounds to 20. 200 would
    // become 399, which must stop at 255, as a plain cast to a byte would wrap it to 143.
    gain.SetDb(6);  // about twice
    fill();
    gain.Apply(spectrum);
    EXPECT_EQ(spectrum[0], 0);
    EXPECT_EQ(spectrum[10], 20);
    EXPECT_EQ(spectrum[100], 200);
    EXPECT_EQ(spectrum[200], 255);

    // The factor is about 0.251: 1 becomes 0.25 and rounds to 0, 100 becomes 25.1, and 255 becomes
    // 64.05.
    gain.SetDb(-12);  // about a quarter
    fill();
    gain.Apply(spectrum);
    EXPECT_EQ(spectrum[1], 0);
    EXPECT_EQ(spectrum[100], 25);
    EXPECT_EQ(spectrum[255], 64);

    gain.SetDb(99);
    EXPECT_DOUBLE_EQ(gain.Db(), 12);
    EXPECT_EQ(lumor::GainText(1.5), "+1.5 dB");
    EXPECT_EQ(lumor::GainText(-12), "-12 dB");
    EXPECT_EQ(lumor::GainText(0), "0 dB");
}

// Gives each test a new folder of its own and deletes it afterwards. The snapshot and pictures
// tests use it too.
class KeptGainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it chose over the X's in this very string, so the string must be
        // writable and holds the real path only after the call.
        std::string pattern = (fs::temp_directory_path() / "lumor-gain-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(KeptGainTest, TheSensitivityIsKeptInLumorIniBesideTheVolume)
{
    // Points the settings into the test's folder, so the user's own file is not touched and the
    // first load finds nothing, which means 0.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
    EXPECT_EQ(lumor::LoadGain(), 0);
    std::string error;
    ASSERT_TRUE(lumor::SaveVolume(40, error)) << error;
    // Saved after the volume on purpose: the volume read back below shows that saving one value
    // keeps the other.
    ASSERT_TRUE(lumor::SaveGain(-4.5, error)) << error;
    EXPECT_EQ(lumor::LoadGain(), -4.5);
    EXPECT_EQ(lumor::LoadVolume(100), 40);

    // A number out of range is brought to the nearest bound, but text that is not wholly a finite
    // number counts as 0: "1.5dB" does not pass for 1.5.
    const struct {
        const char* text;
        double db;
    } files[] = {
        {"GainDb=3", 3},     {"GainDb=99", 12}, {"GainDb=-1e9", -12}, {"GainDb=loud", 0},
        {"GainDb=1.5dB", 0}, {"GainDb=nan", 0}, {"GainDb=", 0},
    };
    for (const auto& file : files) {
        // The folder exists only because of the saves above, as a stream does not create one. The
        // temporary stream closes at the end of the statement, so the load sees the whole text.
        std::ofstream(dir_ / "lumor" / "lumor.ini") << "[Player]\n" << file.text << "\n";
        EXPECT_EQ(lumor::LoadGain(), file.db) << file.text;
    }
}

TEST(ShapeNames, NamesAsTheDialogShowsThemAndAsOptionsInAnyCase)
{
    EXPECT_EQ(lumor::ShapeTitle(3), "Chamfer Box");
    EXPECT_EQ(lumor::ShapeOptionName(4), "chamfer-city");
    EXPECT_EQ(lumor::ShapeOptionNames(),
              "sphere, dense-sphere, chamfer-plane, chamfer-box, chamfer-city, plane, box, city");
    // Space, underscore and hyphen are alike between words, and case does not matter. A space at
    // the end, a shape's number or an empty name is refused.
    const struct {
        const char* name;
        std::optional<int> shape;
    } cases[] = {
        {"sphere", 0},       {"Dense-Sphere", 1},    {"chamfer plane", 2}, {"CHAMFER_BOX", 3},
        {"Chamfer City", 4}, {"plane", 5},           {"box", 6},           {"city", 7},
        {"", std::nullopt},  {"cube", std::nullopt}, {"3", std::nullopt},  {"box ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumor::ParseShapeName(c.name), c.shape) << c.name;
    // The names and the parser must agree on each shape's index, or a name that is listed would
    // choose another shape.
    for (int shape = 0; shape < lumor::kShapeCount; ++shape)
        EXPECT_EQ(lumor::ParseShapeName(lumor::ShapeOptionName(shape)), shape);
}

TEST(VisualizationOptions, ShapeCycleAndGainAreReadAndBadValuesRefused)
{
    const struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--shape", "city"}, true},  {{"--shape=Dense Sphere"}, true},
        {{"--cycle", "30"}, true},    {{"--cycle=1:30"}, true},
        {{"--gain", "-12"}, true},    {{"--gain=4.5"}, true},
        {{"--shape", "cube"}, false}, {{"--shape"}, false},
        {{"--cycle", "0.5"}, false},  {{"--cycle", "soon"}, false},
        {{"--gain", "12.5"}, false},  {{"--gain", "3dB"}, false},
        {{"--gain", "nan"}, false},
    };
    // The return value says only that the option belongs to the visualization, so it is true for a
    // bad value as well; the refusal shows in options.Failed().
    for (const auto& c : cases) {
        lumor::HostOptions options(c.args);
        lumor::VisualizationOptions out;
        EXPECT_TRUE(lumor::ReadVisualizationOption(options, out)) << c.args[0];
        EXPECT_EQ(!options.Failed(), c.ok) << c.args[0] << ": " << options.Error();
    }
    // 1:30 is minutes and seconds, 60 + 30 = 90.
    lumor::HostOptions options({"--shape=Dense Sphere", "--cycle=1:30", "--gain=-4.5"});
    lumor::VisualizationOptions out;
    while (!options.Done())
        ASSERT_TRUE(lumor::ReadVisualizationOption(options, out));
    EXPECT_EQ(out.shape, 1);
    EXPECT_EQ(out.cycleSeconds, 90);
    EXPECT_EQ(out.gainDb, -4.5);
}

TEST(ShapeCycle, ChangesOnTheFirstBeatAfterItsTimeOrFiveSecondsLater)
{
    // With a period of 10 s from 100, a beat counts from 110 on, and at 115 the change is due
    // without one. Due only answers: it is false again at 114.9 after being true at 110.5, and the
    // count starts over with Restart alone.
    lumor::ShapeCycle cycle(10, 1);
    cycle.Restart(100);
    EXPECT_FALSE(cycle.Due(105, true)) << "a beat before the time";
    EXPECT_FALSE(cycle.Due(110, false));
    EXPECT_TRUE(cycle.Due(110.5, true));
    EXPECT_FALSE(cycle.Due(114.9, false));
    EXPECT_TRUE(cycle.Due(115, false)) << "no beat within 5 s";
    cycle.Restart(112);  // a key chose a shape: the time counts from there
    EXPECT_FALSE(cycle.Due(120, true));

    // Always another shape, and every other one in time.
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int next = cycle.Next(3);
        ASSERT_NE(next, 3);
        ASSERT_GE(next, 0);
        ASSERT_LT(next, lumor::kShapeCount);
        seen.insert(next);
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST(OnsetDetector, ABurstOverQuietIsAnOnsetASteadyOrRisingSoundIsNot)
{
    auto level = [](int value) {
        std::vector<uint8_t> spectrum(kSpectrumBands, static_cast<uint8_t>(value));
        return spectrum;
    };
    // Feeds one flat spectrum per frame at 60 frames a second and returns the frames that were
    // onsets. Each call has a new detector, so no sound carries over from the last one.
    auto onsets = [&](const std::vector<int>& levels) {
        lumor::OnsetDetector detector;
        std::vector<int> frames;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (detector.Feed(level(levels[i]).data(), static_cast<double>(i) / 60.0))
                frames.push_back(static_cast<int>(i));
        }
        return frames;
    };
    std::vector<int> steady(240, 90);
    EXPECT_TRUE(onsets(steady).empty());
    std::vector<int> ramp;
    // Rises one level every four frames, from 60 to 119 over four seconds.
    for (int i = 0; i < 240; ++i)
        ramp.push_back(60 + i / 4);
    EXPECT_TRUE(onsets(ramp).empty()) << "a slow rise is no beat";
    std::vector<int> silence(240, 0);
    silence[120] = 200;  // loud enough, but…
    // Here the jump is fourfold, from 2 to 8, so it is the low level and not the contrast that
    // rules it out.
    std::vector<int> quiet(240, 2);
    quiet[120] = 8;  // …this is below the floor
    EXPECT_EQ(onsets(silence), std::vector<int>{120});
    EXPECT_TRUE(onsets(quiet).empty());
    // Beats twice a second over a bed of sound, each lasting a few frames: one onset each.
    std::vector<int> beats(240, 40);
    // The bursts start at frames 30 to 210, seven in all, and each stays at 120 for four frames,
    // of which only the first may count.
    for (int start = 30; start < 240; start += 30)
        for (int i = start; i < start + 4; ++i)
            beats[i] = 120;
    EXPECT_EQ(onsets(beats), (std::vector<int>{30, 60, 90, 120, 150, 180, 210}));

    // A sound that starts and goes on is one beat at its start, at any frame rate.
    for (const double fps : {60.0, 10.0}) {
        lumor::OnsetDetector detector;
        std::vector<double> at;
        // One second of silence, then a steady level, so the first loud frame is at fps / fps =
        // 1.0 s exactly. More onsets are allowed for less than a second after it, while the
        // detector's average catches up.
        for (int i = 0; i < static_cast<int>(4 * fps); ++i) {
            if (detector.Feed(level(i < fps ? 0 : 100).data(), i / fps))
                at.push_back(i / fps);
        }
        ASSERT_FALSE(at.empty()) << fps;
        EXPECT_DOUBLE_EQ(at.front(), 1.0) << fps;
        EXPECT_LT(at.back(), 2.0) << fps << " fps: the average never caught up";
    }
}

TEST(MediaKeys, ActAsThePlayersKeys)
{
    // The last two rows are not media keys and must come back unchanged.
    const struct {
        int media;
        int player;
    } cases[] = {
        {VK_MEDIA_PLAY_PAUSE, VK_SPACE},
        {VK_MEDIA_STOP, 'V'},
        {VK_MEDIA_NEXT_TRACK, 'B'},
        {VK_MEDIA_PREV_TRACK, 'Z'},
        {VK_VOLUME_UP, VK_UP},
        {VK_VOLUME_DOWN, VK_DOWN},
        {VK_VOLUME_MUTE, 'M'},
        {'N', 'N'},
        {VK_F12, VK_F12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumor::PlayerKeyFor(c.media), c.player) << c.media;
}

TEST(Snapshot, NamesAreSafeFileNamesOfTheTrackAndItsTime)
{
    // Fractions are dropped, not rounded, and a time below zero counts as zero. 3723 is 3600 + 2 *
    // 60 + 3.
    EXPECT_EQ(lumor::SnapshotTime(83.9), "1m23s");
    EXPECT_EQ(lumor::SnapshotTime(3723), "1h02m03s");
    EXPECT_EQ(lumor::SnapshotTime(-1), "0m00s");
    // A character unfit for a file name becomes an underscore, and a control character leaves its
    // escape with the backslash replaced, so a line break gives "_n". Leading dots, spaces and
    // underscores go, which turns "../../etc/passwd" into "etc_passwd"; if nothing is left, the
    // name is "Lumor". One literal is split because \xAE would otherwise take the "e" of "evil" as
    // another hex digit.
    const struct {
        std::string line;
        std::string name;
    } cases[] = {
        {"Artist \u2013 Title", "Artist \u2013 Title 1m23s"},
        {"AC/DC \u2013 T.N.T.", "AC_DC \u2013 T.N.T. 1m23s"},
        {"../../etc/passwd", "etc_passwd 1m23s"},
        {".hidden", "hidden 1m23s"},
        {"a\nb\tc:d*e?f\"g<h>i|j\\k", "a_nb_tc_d_e_f_g_h_i_j_k 1m23s"},
        {"R\xE2\x80\xAE"
         "evil\x1B"
         "[2J\xFF",
         "R_u202Eevil_x1B[2J_xFF 1m23s"},
        {"", "Lumor 1m23s"},
        {" . ", "Lumor 1m23s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumor::SnapshotName(c.line, "1m23s"), c.name) << c.line;
    // Long lines are cut at a character, leaving room in a file name's 255 bytes.
    std::string long_;
    // Each of these characters is two bytes, 400 in all. The time adds six, so the length stays
    // even unless a character was cut in half.
    for (int i = 0; i < 200; ++i)
        long_ += "\u00E9";
    const std::string name = lumor::SnapshotName(long_, "1m23s");
    EXPECT_LE(name.size() + std::string(" (999).png").size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 6), " 1m23s");
    EXPECT_EQ(name.size() % 2, 0u) << "cut inside a character";
}

TEST_F(KeptGainTest, ASnapshotNeverReplacesAFileAndLeavesNoTemporary)
{
    const std::vector<uint8_t> first{1, 2, 3};
    const std::vector<uint8_t> second{4, 5};
    std::ofstream(dir_ / "Song 0m05s.png") << "mine";
    std::string error;
    // The file already there counts as the first, so numbering begins at 2, and the second write
    // passes over both.
    const std::string a = lumor::WriteNewFile(dir_.string(), "Song 0m05s", first, error);
    const std::string b = lumor::WriteNewFile(dir_.string(), "Song 0m05s", second, error);
    EXPECT_EQ(a, (dir_ / "Song 0m05s (2).png").string()) << error;
    EXPECT_EQ(b, (dir_ / "Song 0m05s (3).png").string()) << error;
    std::ifstream mine(dir_ / "Song 0m05s.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    EXPECT_EQ(fs::file_size(b), 2u);
    // A hidden file adds 100 and a visible one adds 1, so 3 means the three pictures and no
    // leftover dot file.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
        files += entry.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(files, 3) << "a temporary was left";

    // A missing folder is not created: the result is an empty path, with the reason in error.
    EXPECT_EQ(lumor::WriteNewFile((dir_ / "missing").string(), "x", first, error), "");
    EXPECT_FALSE(error.empty());
}

TEST_F(KeptGainTest, ThePicturesFolderFallsBackToPicturesThenHome)
{
    // No xdg-user-dir on the path: the folders in the home folder decide.
    ScopedEnv path("PATH", (dir_ / "no-bin").c_str());
    ScopedEnv home("HOME", dir_.c_str());
    // The home folder itself is the answer only while it has no Pictures folder; the same call
    // changes its answer once that exists.
    EXPECT_EQ(lumor::PicturesFolder(), dir_.string());
    fs::create_directory(dir_ / "Pictures");
    EXPECT_EQ(lumor::PicturesFolder(), (dir_ / "Pictures").string());
    // With no home folder either, the result is empty, which callers have to expect.
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(lumor::PicturesFolder(), "");
}

}  // namespace
