// The host's own lumor.ini: the volume, the window's place and the sound's hold-back kept
// between runs, and the first start, which the file's absence marks and the first run ends.
#include "host/play/HostSettings.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
using lumortest::ScopedEnv;

namespace {

// Gives each test a fresh folder, which the tests name in XDG_CONFIG_HOME so that the settings of
// whoever runs them stay untouched.
class HostSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the name it picked over the X's in place, so it needs a writable
        // string, and dir_ can be set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "lumor-hostsettings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(HostSettingsTest, TheFirstStartIsOnceAndLeavesTheFileWithTheVolume)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
    const fs::path file = dir_ / "lumor" / "lumor.ini";
    EXPECT_EQ(lumor::HostSettingsPath(), file.string());
    EXPECT_TRUE(lumor::TakeFirstStart());
    ASSERT_TRUE(fs::exists(file));
    // The fallback is -1, so 100 can only come from the file that TakeFirstStart() wrote.
    EXPECT_EQ(lumor::LoadVolume(-1), 100);
    EXPECT_FALSE(lumor::TakeFirstStart());

    // A volume kept before is kept through it.
    fs::remove(file);
    std::string error;
    ASSERT_TRUE(lumor::SaveVolume(40, error)) << error;
    // SaveVolume() made the file again, and its presence alone ends the first start, though
    // nothing has taken it since the removal.
    EXPECT_FALSE(lumor::TakeFirstStart());
    EXPECT_EQ(lumor::LoadVolume(100), 40);
}

// With no path there is nowhere to record a first start, and each run would count as the first;
// the answer is false instead.
TEST_F(HostSettingsTest, WithoutAFolderToKeepItNoStartIsTheFirst)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(lumor::HostSettingsPath(), "");
    EXPECT_FALSE(lumor::TakeFirstStart());
}

TEST_F(HostSettingsTest, TheWindowsPlaceIsKeptWholeOrNotAtAll)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
    std::string error;
    // A negative x is a real place, on a screen left of the main one, and must survive the round
    // trip.
    ASSERT_TRUE(lumor::SaveWindowPlace({-300, 40, 1016, 571}, error)) << error;
    const auto kept = lumor::LoadWindowPlace();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->x, -300);
    EXPECT_EQ(kept->y, 40);
    EXPECT_EQ(kept->width, 1016);
    EXPECT_EQ(kept->height, 571);

    // What a hand, an older version or a broken disk may leave.
    const char* const broken[] = {
        "WindowX=10\nWindowY=10\nWindowWidth=800\n",  // a key missing
        "WindowX=10\nWindowY=10\nWindowWidth=800\nWindowHeight=0\n",
        "WindowX=10\nWindowY=10\nWindowWidth=99999\nWindowHeight=600\n",
        "WindowX=10px\nWindowY=10\nWindowWidth=800\nWindowHeight=600\n",
        "WindowX=\nWindowY=10\nWindowWidth=800\nWindowHeight=600\n",
        "WindowX=99999999999999999999\nWindowY=1\nWindowWidth=8\nWindowHeight=6\n",
    };
    // One bad key refuses all four: a missing or empty value, a height of 0, a width of 99999,
    // "10px" with text after its digits, or a number beyond 64 bits.
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        // fopen() makes no folders; this one exists because SaveWindowPlace() succeeded above.
        std::FILE* file = std::fopen((dir_ / "lumor" / "lumor.ini").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "[Player]\n%s", text);
        std::fclose(file);
        EXPECT_FALSE(lumor::LoadWindowPlace().has_value());
    }
}

}  // namespace

namespace {

// A volume that cannot be kept says why, in the system's words.
// Play workers' next run starts with the hold-back the last one found, for its count and
// size only; a value no delay line holds is none.
TEST_F(HostSettingsTest, TheSoundsHoldBackIsKeptForItsWorkerCountAndSize)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
    EXPECT_FALSE(lumor::LoadHoldBack({1280, 720}, 4));
    std::string error;
    ASSERT_TRUE(lumor::SaveHoldBack({1280, 720}, 4, 0.1234, error)) << error;
    // Kept in whole milliseconds: 0.1234 s is stored as 123 and read back as 0.123.
    EXPECT_EQ(lumor::LoadHoldBack({1280, 720}, 4), 0.123);
    EXPECT_FALSE(lumor::LoadHoldBack({1280, 720}, 3));
    EXPECT_FALSE(lumor::LoadHoldBack({1920, 1080}, 4));

    // The key carries width, height and worker count, and the value is in milliseconds. 2000 is
    // the last one accepted; 2001, 0, a negative number and a word all load as no value.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } files[] = {
        {"HoldBackMs800x600x2=67", 0.067}, {"HoldBackMs800x600x2=2000", 2.0},
        {"HoldBackMs800x600x2=2001", {}},  {"HoldBackMs800x600x2=0", {}},
        {"HoldBackMs800x600x2=-5", {}},    {"HoldBackMs800x600x2=late", {}},
    };
    for (const auto& file : files) {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // LoadHoldBack() reads it.
        std::ofstream(dir_ / "lumor" / "lumor.ini") << "[Player]\n" << file.text << "\n";
        EXPECT_EQ(lumor::LoadHoldBack({800, 600}, 2), file.seconds) << file.text;
    }
}

TEST_F(HostSettingsTest, AVolumeThatCannotBeKeptSaysTheSystemsReason)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
    const fs::path folder = dir_ / "lumor";
    const fs::path file = folder / "lumor.ini";
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    } cases[] = {
        {"the file is a folder", [&] { fs::create_directories(file); }, ": is a directory"},
        {"the file is read-only",
         [&] {
             fs::create_directories(folder);
             std::ofstream(file) << "[Player]\nVolume=50\n";
             fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         },
         ": permission denied"},
        {"its folder is a file", [&] { std::ofstream(folder.string()) << "x"; },
         ": not a directory"},
    };
    for (const auto& c : cases) {
        // The case before may have left a folder in the file's place, or a file in the folder's;
        // each arrange() starts from nothing.
        fs::remove_all(folder);
        c.arrange();
        std::string error;
        EXPECT_FALSE(lumor::SaveVolume(40, error)) << c.name;
        // rfind() from position 0 can match only there, so this checks how the message begins,
        // including the full path. The reason follows and is looked for separately.
        EXPECT_EQ(error.rfind("cannot keep the volume in " + file.string(), 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
