// The picture itself: `lumor render` PNGs must stay byte-identical to the golden hashes,
// so a speed-up that changes one pixel anywhere fails here. The hashes hold for one
// stack (Mesa's llvmpipe, FFmpeg's PNG encoder); scripts/golden-render.sh writes them
// anew after an intended change of the picture.
#include "LumorProcess.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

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
    int objectType;  // -1: the default settings, for the demo tune's 120 frames
};

void PrintTo(const GoldenSet& set, std::ostream* out)
{
    *out << set.name;
}

class GoldenRender : public ::testing::TestWithParam<GoldenSet> {};

TEST_P(GoldenRender, FramesMatchTheirHashes)
{
    const GoldenSet& set = GetParam();
    const std::map<std::string, std::string> golden = GoldenHashes(set.name);
    ASSERT_FALSE(golden.empty()) << "no golden hashes for " << set.name;

    // Every set runs a copy of the plug-in with a settings file of its own, so a file a
    // developer left beside the built module changes nothing here. The demo's values are
    // the defaults.
    LumorProcess lumor;
    const fs::path plugin = lumor.Dir() / "plugin";
    fs::create_directories(plugin);
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", plugin / "Lumor.so");
    WriteFile(plugin / "kestrel7.ini",
              "[Lumor]\nScreenX=800\nScreenY=600\nFullScreen=0\nTimeRes=60\nSpectRes=60\n"
              "ObjType=" +
                  std::to_string(set.objectType < 0 ? 3 : set.objectType) +
                  "\nCamSpeed=50\nCamFollowMusic=40\n");
    LumorResult result =
        lumor.Run({"render", "-o", "out/", "--frames", set.objectType < 0 ? "0:120" : "0:30",
                   "--size", "800x600", "--quiet", "--plugin", (plugin / "Lumor.so").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    size_t files = 0;
    int mismatches = 0;
    for (const auto& entry : fs::directory_iterator(lumor.Dir() / "out"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, golden.size());
    for (const auto& [frame, hash] : golden) {
        const std::string bytes = ReadFile(lumor.Dir() / "out" / frame);
        ASSERT_FALSE(bytes.empty()) << frame << " was not written";
        if (Sha256(bytes) != hash && ++mismatches <= 3)
            ADD_FAILURE() << set.name << "/" << frame << " differs from its golden hash";
    }
    EXPECT_EQ(mismatches, 0) << "frames of " << set.name << " that changed";
}

// One test per set, so ctest spreads them over its jobs.
INSTANTIATE_TEST_SUITE_P(
    Sets, GoldenRender,
    ::testing::Values(GoldenSet{"demo", -1}, GoldenSet{"shape0", 0}, GoldenSet{"shape1", 1},
                      GoldenSet{"shape2", 2}, GoldenSet{"shape3", 3}, GoldenSet{"shape4", 4},
                      GoldenSet{"shape5", 5}, GoldenSet{"shape6", 6}, GoldenSet{"shape7", 7}),
    [](const ::testing::TestParamInfo<GoldenSet>& info) { return std::string(info.param.name); });

}  // namespace
