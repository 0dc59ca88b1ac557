// What the host shows of the track as a user meets it: a render's title card. Play's
// track lines and window options are in tests/x11, as play needs a display.
#include "LumorProcess.h"

#include "host/video/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

struct Picture {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
};

Picture Read(const fs::path& file)
{
    Picture picture;
    std::string error;
    EXPECT_TRUE(lumor::ReadPng(file.string(), picture.rgba, picture.width, picture.height, error))
        << error;
    return picture;
}

// The last row where the pictures differ; -1 when they are the same.
int LastChangedRow(const Picture& a, const Picture& b)
{
    const size_t row = size_t(a.width) * 4;
    int last = -1;
    for (int y = 0; y < a.height && a.rgba.size() == b.rgba.size(); ++y)
        if (std::memcmp(a.rgba.data() + y * row, b.rgba.data() + y * row, row) != 0)
            last = y;
    return last;
}

}  // namespace

// The title card goes through the worker processes of a parallel render too: frames before
// 4 s differ from a plain render in the top band only, later ones not at all.
TEST(E2eOnScreen, RenderOverlayIsATitleCardInTheTopBandForFourSeconds)
{
    LumorProcess lumor;
    const std::vector<std::string> common = {"render", "--fps",  "2",       "--frames",
                                             "0:10",   "--size", "320x240", "-q"};
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"-o", "plain/", "--jobs", "1"});
    std::vector<std::string> card = common;
    card.insert(card.end(), {"-o", "card/", "--jobs", "3", "--overlay"});
    for (const auto& args : {plain, card}) {
        LumorResult result = lumor.Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    for (int frame = 1; frame <= 10; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        const Picture a = Read(lumor.Dir() / "plain" / name);
        const Picture b = Read(lumor.Dir() / "card" / name);
        ASSERT_EQ(a.rgba.size(), b.rgba.size()) << name;
        const int last = LastChangedRow(a, b);
        if (frame <= 8) {  // 0 to 3.5 s
            EXPECT_GE(last, 0) << name << " has the card";
            EXPECT_LT(last, 240 / 4) << name << ": the card stays in the top band";
        } else {
            EXPECT_EQ(last, -1) << name << " is the plain frame";
        }
    }
}

// A title in several scripts takes its glyphs from several fonts; the card's frames are
// the same bytes in one process and in workers, whatever order each met the glyphs in.
TEST(E2eOnScreen, RenderOverlayInEveryScriptIsTheSameWhateverTheJobs)
{
    LumorProcess lumor;
    const std::string made =
        "cd '" + lumor.Dir().string() +
        "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=4' -ac 2 "
        "-metadata 'title=\u021Aara \u1EBFt \u6771\u4EAC\u306E\u591C' "
        "-metadata 'artist=\u0218tefan' song.flac";
    ASSERT_EQ(std::system(made.c_str()), 0)
        << "ffmpeg is needed: scripts/install-deps.sh installs it";
    const std::vector<std::string> common = {"render", "song.flac", "--fps",   "2",  "--frames",
                                             "0:6",    "--size",    "320x240", "-q", "--overlay"};
    for (const auto& [folder, jobs] : {std::pair{"one/", "1"}, {"three/", "3"}}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-o", folder, "--jobs", jobs});
        LumorResult result = lumor.Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    for (int frame = 1; frame <= 6; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        EXPECT_EQ(ReadFile(lumor.Dir() / "one" / name), ReadFile(lumor.Dir() / "three" / name))
            << name;
    }
}
