// What the host shows and prints of the track, and the window options of one run, as a
// user meets them: a render's title card, play's track lines, and a user's settings file
// that play --size and --fullscreen leave alone.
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

TEST(E2eOnScreen, PlayPrintsEachTracksLineAsItStarts)
{
    LumorProcess lumor;
    WriteWav(lumor.Dir() / "tone.wav", Tone(8000, 0.4), 8000);
    const std::string made =
        "cd '" + lumor.Dir().string() +
        "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=0.4' "
        "-ac 2 -metadata title='Night Ride' -metadata artist='Ana \u00D8' song.flac";
    ASSERT_EQ(std::system(made.c_str()), 0)
        << "ffmpeg is needed: scripts/install-deps.sh installs it";
    LumorResult result = lumor.Run({"play", "song.flac", "tone.wav"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Ana \u00D8 \u2013 Night Ride\ntone.wav\n");
}

// Tags and names are hostile: what would act on the terminal is printed escaped, in the
// track lines on standard output and in the errors on standard error.
TEST(E2eOnScreen, PlayPrintsTheControlCharactersOfTagsAndNamesEscaped)
{
    LumorProcess lumor;
    WriteWav(lumor.Dir() / "tone\x1B[2J.wav", Tone(8000, 0.3), 8000);
    const std::string made =
        "cd '" + lumor.Dir().string() +
        "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=0.3' -ac 2 "
        "-metadata \"title=$(printf 'Night\\033]0;owned\\007Ride\\nTwo')\" "
        "-metadata \"artist=$(printf 'Ana\\033[31m')\" song.flac";
    ASSERT_EQ(std::system(made.c_str()), 0)
        << "ffmpeg is needed: scripts/install-deps.sh installs it";
    LumorResult result = lumor.Run({"play", "song.flac", "tone\x1B[2J.wav", "gone\x07.flac"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out,
              "Ana\\x1B[31m \u2013 Night\\x1B]0;owned\\x07Ride\\nTwo\ntone\\x1B[2J.wav\n");
    EXPECT_EQ(result.err.rfind("lumor: cannot decode gone\\x07.flac: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\x1B'), std::string::npos);
}

// The options reach the plug-in through a private copy of its settings while the run
// lasts; the user's own file, beside the user's own plug-in, is byte for byte as it was.
TEST(E2eOnScreen, PlayWindowOptionsLeaveTheUsersSettingsAlone)
{
    LumorProcess lumor;
    WriteWav(lumor.Dir() / "tone.wav", Tone(8000, 1.5), 8000);
    fs::create_directories(lumor.Dir() / "mine");
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", lumor.Dir() / "mine" / "Lumor.so");
    const std::string settings =
        "[Lumor]\r\nScreenX=640\r\nScreenY=480\r\nFullScreen=0\r\nObjType=6\r\n";
    const fs::path userFile = lumor.Dir() / "mine" / "kestrel7.ini";
    WriteFile(userFile, settings);
    const auto stamp = fs::last_write_time(userFile);

    const struct {
        std::vector<std::string> options;
        std::vector<std::string> expected;  // lines of the copy the plug-in reads
    } cases[] = {
        {{"--size", "1280x720"}, {"ScreenX=1280", "ScreenY=720", "ObjType=6"}},
        {{"--fullscreen"}, {"FullScreen=1", "ScreenX=640", "ObjType=6"}},
        {{"--size", "1920x1080", "--fullscreen"}, {"ScreenX=1920", "ScreenY=1080", "FullScreen=1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"play", "tone.wav", "--plugin", "mine/Lumor.so"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const int pid = lumor.Start(args);
        ASSERT_TRUE(LumorProcess::WaitForPlugin(pid, 30)) << c.options[0];
        std::string copy;
        for (const auto& entry : fs::directory_iterator(lumor.RuntimeDir()))
            if (fs::exists(entry.path() / "kestrel7.ini"))
                copy = ReadFile(entry.path() / "kestrel7.ini");
        const LumorResult result = lumor.Wait(pid);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const std::string& line : c.expected)
            EXPECT_NE(copy.find(line), std::string::npos) << c.options[0] << ": " << line << " in\n"
                                                          << copy;
        EXPECT_EQ(ReadFile(userFile), settings) << c.options[0];
        EXPECT_EQ(fs::last_write_time(userFile), stamp) << c.options[0];
        EXPECT_TRUE(fs::is_empty(lumor.RuntimeDir())) << "the copy is removed";
    }

    const LumorResult bad = lumor.Run({"play", "tone.wav", "--size", "1280"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.ErrLines(), 1) << bad.err;
}
