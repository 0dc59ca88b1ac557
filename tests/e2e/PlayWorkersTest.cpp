// Live frames drawn by K worker processes, every K-th frame each: each frame is the one a
// single context draws, to the byte, so a worker that drew with another state (a frame
// stepped out of turn, a clock or spectrum of another frame) fails against the golden
// hashes `lumor render` is held to.
#include "LumorProcess.h"
#include "ScopedEnv.h"

#include "host/audio/DemoTune.h"
#include "host/audio/OfflineClip.h"
#include "host/media/Ffmpeg.h"
#include "host/media/Sha256.h"
#include "host/play/PlayWorkers.h"
#include "host/render/RenderSession.h"
#include "host/video/PngWriter.h"

#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

using lumor::PlayWorkers;

// sha256sum's lines, "HASH  ./set/frame-000001.png", for one set, by frame number.
std::map<int64_t, std::string> GoldenHashes(const std::string& set)
{
    std::ifstream in(fs::path(LUMOR_SOURCE_DIR) / "tests/e2e/golden/render.sha256");
    std::map<int64_t, std::string> hashes;
    std::string hash, name;
    const std::string prefix = "./" + set + "/frame-";
    while (in >> hash >> name) {
        if (name.rfind(prefix, 0) == 0)
            hashes[std::stoll(name.substr(prefix.size())) - 1] = hash;
    }
    return hashes;
}

// A scratch folder with a settings file of the test's own, where the workers' private
// copies go too, so the test sees them.
struct WorkerScratch {
    explicit WorkerScratch(const std::string& settingsText)
        : made(fs::create_directories(lumor.Dir() / "run")),
          runtime("XDG_RUNTIME_DIR", (lumor.Dir() / "run").c_str()),
          settings(lumor.Dir() / LUMOR_SETTINGS_FILE_NAME)
    {
        WriteFile(settings, settingsText);
    }
    PlayWorkers::Setup Setup(int count, lumor::FrameSize size) const
    {
        PlayWorkers::Setup setup;
        setup.program = (LumorProcess::BinDir() / "lumor").string();
        setup.pluginPath = (LumorProcess::BinDir() / "Lumor.so").string();
        setup.settingsFrom = settings.string();
        setup.clockStart = lumor::RenderSession::kClockStart;
        setup.count = count;
        setup.size = size;
        return setup;
    }

    LumorProcess lumor;
    bool made;
    lumortest::ScopedEnv runtime;
    fs::path settings;
};

struct GoldenSet {
    const char* name;
    int objectType;  // -1: the default shape
    int frames;
    lumor::FrameSize size;
};

void PrintTo(const GoldenSet& set, std::ostream* out)
{
    *out << set.name;
}

class PlayWorkersGolden : public ::testing::TestWithParam<GoldenSet> {};

TEST_P(PlayWorkersGolden, EveryCountDrawsTheGoldenFrames)
{
    const GoldenSet& set = GetParam();
    const std::map<int64_t, std::string> golden = GoldenHashes(set.name);
    ASSERT_EQ(golden.size(), static_cast<size_t>(set.frames)) << set.name;
    std::string error;
    ASSERT_TRUE(lumor::StartFfmpeg(error)) << error;

    // The settings the golden renders start from.
    const WorkerScratch scratch("[Lumor]\nScreenX=800\nScreenY=600\nFullScreen=0\nTimeRes=60\n"
                                "SpectRes=60\nObjType=" +
                                std::to_string(set.objectType < 0 ? 3 : set.objectType) +
                                "\nCamSpeed=50\nCamFollowMusic=40\n");

    for (int count : {1, 2, 3, 4}) {
        SCOPED_TRACE("workers " + std::to_string(count));
        PlayWorkers workers;
        ASSERT_TRUE(workers.Start(scratch.Setup(count, set.size), error)) << error;

        lumor::DemoTune tune(20.0, 48000);
        lumor::OfflineClip clip(tune, "");
        uint8_t spectrum[kSpectrumBands];
        int mismatches = 0;
        int64_t shown = 0;
        auto take = [&] {
            PlayWorkers::Frame frame;
            const PlayWorkers::Got got = workers.Next(frame, 60000, error);
            ASSERT_EQ(got, PlayWorkers::Got::kFrame) << error;
            EXPECT_EQ(frame.number, shown);
            EXPECT_EQ(frame.width, set.size.width);
            EXPECT_EQ(frame.height, set.size.height);
            std::vector<uint8_t> png;
            ASSERT_TRUE(lumor::EncodePng(frame.rgba, frame.width, frame.height, png, error))
                << error;
            workers.Release();
            lumor::Sha256 sha;
            sha.Update(png.data(), png.size());
            if (sha.Hex() != golden.at(shown) && ++mismatches <= 3)
                ADD_FAILURE() << set.name << " frame " << shown << " differs from its hash";
            ++shown;
        };
        // As the player feeds them: a few frames ahead of the one shown.
        for (int64_t frame = 0; frame < set.frames; ++frame) {
            ASSERT_TRUE(clip.HearUpTo(lumor::FrameSample(frame, 60, tune.SampleRate()), error))
                << error;
            clip.Spectrum(spectrum);
            ASSERT_TRUE(workers.Feed(frame,
                                     lumor::FrameTime(lumor::RenderSession::kClockStart, frame, 60),
                                     spectrum, error))
                << error;
            if (workers.Pending() > count)
                take();
        }
        while (shown < set.frames && !HasFatalFailure())
            take();
        EXPECT_EQ(mismatches, 0) << "frames that changed";
        workers.Stop();
    }
    // Every worker removed its private copy as it ended.
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(scratch.lumor.RuntimeDir()) ||
                fs::is_empty(scratch.lumor.RuntimeDir(), ec));
}

// Values reach every worker at the same frame: frames after it are the same whichever
// worker draws them. A change of shape starts the plug-ins anew with it; what the dialog
// set is kept without a new start, so only Speed and Follow music change the picture.
TEST(PlayWorkers, ValuesReachEveryWorkerAtTheirFrame)
{
    std::string error;
    ASSERT_TRUE(lumor::StartFfmpeg(error)) << error;
    // The camera moves by its speed alone, so a new speed shows at once.
    const WorkerScratch scratch(
        "[Lumor]\nFullScreen=0\nTimeRes=60\nSpectRes=60\nObjType=3\nCamFollowMusic=0\n");
    constexpr int kFrames = 16;
    constexpr int kChangeAt = 7;
    enum class How { kNone, kChange, kKeep };
    // Each frame's digest, with `values` sent before frame kChangeAt.
    auto draw = [&](int count, How how, const PlayWorkers::Values& values) {
        std::vector<std::string> digests;
        PlayWorkers workers;
        const PlayWorkers::Setup setup = scratch.Setup(count, {320, 240});
        EXPECT_TRUE(workers.Start(setup, error)) << error;
        uint8_t spectrum[kSpectrumBands];
        for (int64_t frame = 0; frame < kFrames && workers.IsRunning(); ++frame) {
            for (int band = 0; band < kSpectrumBands; ++band)
                spectrum[band] = static_cast<uint8_t>((band * 7 + frame * 13) % 256);
            if (how != How::kNone && frame == kChangeAt) {
                EXPECT_TRUE(how == How::kChange ? workers.Change(values, error)
                                                : workers.Keep(values, error))
                    << error;
            }
            EXPECT_TRUE(
                workers.Feed(frame, lumor::FrameTime(setup.clockStart, frame, 60), spectrum, error))
                << error;
            PlayWorkers::Frame shown;
            if (workers.Next(shown, 60000, error) != PlayWorkers::Got::kFrame) {
                ADD_FAILURE() << "frame " << frame << ": " << error;
                break;
            }
            lumor::Sha256 sha;
            sha.Update(shown.rgba, size_t(shown.width) * size_t(shown.height) * 4);
            digests.push_back(sha.Hex());
            workers.Release();
        }
        return digests;
    };
    const std::vector<std::string> unchanged = draw(3, How::kNone, {});
    ASSERT_EQ(unchanged.size(), size_t(kFrames));
    struct Case {
        const char* name;
        How how;
        PlayWorkers::Values values;
        bool changesThePicture;
    };
    const Case cases[] = {
        {"a new shape", How::kChange, {{LUMOR_KEY_OBJ_TYPE, 6}}, true},
        {"a new speed from the dialog", How::kKeep, {{LUMOR_KEY_CAM_SPEED, 100}}, true},
        // Shape and field for the next start, as the dialog says; no start anew either,
        // which would empty the field's history.
        {"the next start's values from the dialog",
         How::kKeep,
         {{LUMOR_KEY_OBJ_TYPE, 6}, {LUMOR_KEY_TIME_RES, 30}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> one = draw(1, c.how, c.values);
        const std::vector<std::string> three = draw(3, c.how, c.values);
        ASSERT_EQ(one.size(), size_t(kFrames));
        EXPECT_EQ(three, one);
        for (int frame = 0; frame < kFrames; ++frame)
            EXPECT_EQ(one[size_t(frame)] == unchanged[size_t(frame)],
                      frame < kChangeAt || !c.changesThePicture)
                << "frame " << frame;
    }
}

// One process on two cores, as nothing else is faster there; two cores a worker above
// that, no more than memory holds and no more than 8; the variable overrides it.
TEST(PlayWorkers, TheCountFollowsTheCoresAndMemoryUnlessForced)
{
    const int64_t hd = int64_t{1920} * 1080;
    const int64_t plenty = int64_t{64} << 30;
    struct Case {
        int cores;
        int64_t available;
        int workers;
    };
    const Case cases[] = {
        {1, plenty, 1},
        {2, plenty, 1},
        {4, plenty, 2},
        {8, plenty, 4},
        {15, plenty, 7},
        {64, plenty, 8},
        {8, -1, 4},
        {8, 2 * lumor::PlayWorkerBytes(hd), 2},
        {8, lumor::PlayWorkerBytes(hd) / 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lumor::DefaultPlayWorkers(c.cores, hd, c.available), c.workers)
            << c.cores << " cores, " << c.available << " bytes";

    const int unforced = [&] {
        lumortest::ScopedEnv unset("LUMOR_PLAY_WORKERS", nullptr);
        return lumor::PlayWorkerCount(hd);
    }();
    const std::pair<const char*, int> forced[] = {
        {"3", 3}, {"1", 1}, {"99", lumor::kMaxPlayWorkers}, {"0", unforced}, {"four", unforced}};
    for (const auto& [text, workers] : forced) {
        lumortest::ScopedEnv env("LUMOR_PLAY_WORKERS", text);
        EXPECT_EQ(lumor::PlayWorkerCount(hd), workers) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, PlayWorkersGolden,
                         ::testing::Values(GoldenSet{"demo-1280x720", -1, 60, {1280, 720}},
                                           GoldenSet{"shape0-640x480", 0, 30, {640, 480}},
                                           GoldenSet{"shape1-640x480", 1, 30, {640, 480}},
                                           GoldenSet{"shape2-640x480", 2, 30, {640, 480}},
                                           GoldenSet{"shape3-640x480", 3, 30, {640, 480}},
                                           GoldenSet{"shape4-640x480", 4, 30, {640, 480}},
                                           GoldenSet{"shape5-640x480", 5, 30, {640, 480}},
                                           GoldenSet{"shape6-640x480", 6, 30, {640, 480}},
                                           GoldenSet{"shape7-640x480", 7, 30, {640, 480}}),
                         [](const ::testing::TestParamInfo<GoldenSet>& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
