// The picture itself: `lumor render` PNGs must stay byte-identical to the golden hashes,
// so a speed-up that changes one pixel anywhere fails here. The hashes hold for one
// stack (Mesa's llvmpipe, FFmpeg's PNG encoder); scripts/golden-render.sh writes them
// anew after an intended change of the picture.
#include "LumorProcess.h"

#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Sha256(const std::string& bytes)
{
    AVSHA* sha = av_sha_alloc();
    uint8_t digest[32];
    av_sha_init(sha, 256);
    av_sha_update(sha, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    av_sha_final(sha, digest);
    av_free(sha);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

// sha256sum's lines, "HASH  ./set/frame-000001.png", for one set.
std::map<std::string, std::string> GoldenHashes(const std::string& set)
{
    std::ifstream in(fs::path(LUMOR_SOURCE_DIR) / "tests/e2e/golden/render.sha256");
    std::map<std::string, std::string> hashes;
    std::string hash, name;
    const std::string prefix = "./" + set + "/";
    while (in >> hash >> name) {
        if (name.rfind(prefix, 0) == 0)
            hashes[name.substr(prefix.size())] = hash;
    }
    return hashes;
}

struct GoldenSet {
    const char* name;
    int objectType;                // -1: the default settings, for the demo tune's 120 frames
    const char* frames = nullptr;  // the split sets' own range and size
    const char* size = nullptr;
};

void PrintTo(const GoldenSet& set, std::ostream* out)
{
    *out << set.name;
}

class GoldenRender : public ::testing::TestWithParam<GoldenSet> {};

// Renders `set` as a user would, with `env` added, and checks every frame against its hash.
void ExpectGoldenFrames(const GoldenSet& set,
                        const std::vector<std::pair<std::string, std::string>>& env,
                        const std::string& label)
{
    const std::map<std::string, std::string> golden = GoldenHashes(set.name);
    ASSERT_FALSE(golden.empty()) << "no golden hashes for " << set.name;

    // Every set runs a copy of the plug-in with a settings file of its own, so a file a
    // developer left beside the built module changes nothing here. The demo's values are
    // the defaults.
    LumorProcess lumor;
    const fs::path plugin = lumor.Dir() / "plugin";
    fs::create_directories(plugin);
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", plugin / "Lumor.so");
    WriteFile(plugin / LUMOR_SETTINGS_FILE_NAME,
              "[Lumor]\nScreenX=800\nScreenY=600\nFullScreen=0\nTimeRes=60\nSpectRes=60\n"
              "ObjType=" +
                  std::to_string(set.objectType < 0 ? 3 : set.objectType) +
                  "\nCamSpeed=50\nCamFollowMusic=40\n");
    const std::string frames = set.frames ? set.frames : set.objectType < 0 ? "0:120" : "0:30";
    LumorResult result = lumor.Run({"render", "-o", "out/", "--frames", frames, "--size",
                                    set.size ? set.size : "800x600", "--quiet", "--plugin",
                                    (plugin / "Lumor.so").string()},
                                   env);
    ASSERT_EQ(result.exitCode, 0) << label << ": " << result.err;

    size_t files = 0;
    int mismatches = 0;
    for (const auto& entry : fs::directory_iterator(lumor.Dir() / "out"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, golden.size()) << label;
    for (const auto& [frame, hash] : golden) {
        const std::string bytes = ReadFile(lumor.Dir() / "out" / frame);
        ASSERT_FALSE(bytes.empty()) << label << ": " << frame << " was not written";
        if (Sha256(bytes) != hash && ++mismatches <= 3)
            ADD_FAILURE() << label << ": " << set.name << "/" << frame
                          << " differs from its golden hash";
    }
    EXPECT_EQ(mismatches, 0) << label << ": frames of " << set.name << " that changed";
}

TEST_P(GoldenRender, FramesMatchTheirHashes)
{
    ExpectGoldenFrames(GetParam(), {}, "default");
}

// One test per set, so ctest spreads them over its jobs.
INSTANTIATE_TEST_SUITE_P(
    Sets, GoldenRender,
    ::testing::Values(GoldenSet{"demo", -1}, GoldenSet{"shape0", 0}, GoldenSet{"shape1", 1},
                      GoldenSet{"shape2", 2}, GoldenSet{"shape3", 3}, GoldenSet{"shape4", 4},
                      GoldenSet{"shape5", 5}, GoldenSet{"shape6", 6}, GoldenSet{"shape7", 7}),
    [](const ::testing::TestParamInfo<GoldenSet>& info) { return std::string(info.param.name); });

// The object passes split over K contexts and merged by depth: every frame the same as
// one context draws it, at the size of an HD display and with each shape's geometry.
class SplitContexts : public ::testing::TestWithParam<GoldenSet> {};

TEST_P(SplitContexts, EveryCountDrawsTheGoldenFrames)
{
    for (const char* contexts : {"1", "2", "3", "4"})
        ExpectGoldenFrames(GetParam(), {{"LUMOR_SPLIT_CONTEXTS", contexts}},
                           std::string("contexts ") + contexts);
}

INSTANTIATE_TEST_SUITE_P(Sets, SplitContexts,
                         ::testing::Values(GoldenSet{"demo-1280x720", -1, "0:60", "1280x720"},
                                           GoldenSet{"shape0-640x480", 0, "0:30", "640x480"},
                                           GoldenSet{"shape1-640x480", 1, "0:30", "640x480"},
                                           GoldenSet{"shape2-640x480", 2, "0:30", "640x480"},
                                           GoldenSet{"shape3-640x480", 3, "0:30", "640x480"},
                                           GoldenSet{"shape4-640x480", 4, "0:30", "640x480"},
                                           GoldenSet{"shape5-640x480", 5, "0:30", "640x480"},
                                           GoldenSet{"shape6-640x480", 6, "0:30", "640x480"},
                                           GoldenSet{"shape7-640x480", 7, "0:30", "640x480"}),
                         [](const ::testing::TestParamInfo<GoldenSet>& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
