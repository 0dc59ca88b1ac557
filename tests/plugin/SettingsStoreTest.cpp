/*
 * Checks how settings move between file and memory, where the file is placed, and how values are
 * bounded before use. Loading fills the shared record behind Settings() and saving writes it out,
 * so tests change that record directly between the two. They rely on a new ScriptedHost starting
 * with the defaults. The path tests pretend that the module lies elsewhere and replace environment
 * variables to steer the fallback from the module's folder to the user's configuration folder and
 * then to a bare file name.
 */
#include "support/ScopedEnv.h"
#include "support/ScriptedHost.h"

#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/SettingsFile.h>
#include <lumor/SettingsLocation.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using lumortest::ScriptedHost;

// The exact bytes of a first save, key order and line ends included. The values are written out as
// literals, so a changed default constant shows up as a failure here.
const char kDefaultsFile[] =
    "[Lumor]\nScreenX=800\nScreenY=600\nFullScreen=0\nTimeRes=60\nSpectRes=60\nObjType=3\n"
    "CamSpeed=50\nCamFollowMusic=40\n";

using lumortest::ScopedEnv;

// The overridden module name stays in force after the return. Tests can therefore call
// SaveSettings and LoadSettings afterwards and reach the same path that was just returned.
std::string PathFor(const char* moduleFile)
{
    OverrideModuleFileName(moduleFile);
    char path[kSettingsPathSize];
    SettingsPath(GetPluginModule(), path);
    return path;
}

TEST(SettingsStore, NoFileGivesTheDefaults)
{
    ScriptedHost host;
    LoadSettings(host.Module());
    const PluginSettings& s = Settings();
    EXPECT_EQ(s.ScreenX, kDefaultScreenX);
    EXPECT_EQ(s.ScreenY, kDefaultScreenY);
    EXPECT_EQ(s.FullScreen, kDefaultFullScreen);
    EXPECT_EQ(s.TimeRes, kDefaultTimeRes);
    EXPECT_EQ(s.SpectRes, kDefaultSpectRes);
    EXPECT_EQ(s.ObjType, kDefaultObjType);
    EXPECT_EQ(s.CamSpeed, kDefaultCamSpeed);
    EXPECT_EQ(s.CamFollowMusic, kDefaultCamFollowMusic);
}

TEST(SettingsStore, MissingKeysKeepTheValuesInMemory)
{
    ScriptedHost host;
    Settings().TimeRes = 77;
    Settings().CamSpeed = 9;
    host.WriteSettingsFile("[Lumor]\nScreenX=1024\n[Other]\nScreenY=1\n");
    LoadSettings(host.Module());
    EXPECT_EQ(Settings().ScreenX, 1024);
    EXPECT_EQ(Settings().ScreenY, kDefaultScreenY);  // another section's key is not ours
    EXPECT_EQ(Settings().TimeRes, 77);
    EXPECT_EQ(Settings().CamSpeed, 9);
}

TEST(SettingsStore, AnyNonZeroFullScreenLoadsAndSavesAsOne)
{
    ScriptedHost host;
    // 5 is brought down to 1 when loading, so the save that follows writes 1 and not the number it
    // found.
    host.WriteSettingsFile("[Lumor]\nFullScreen=5\n");
    LoadSettings(host.Module());
    EXPECT_EQ(Settings().FullScreen, 1);
    SaveSettings(host.Module());
    EXPECT_NE(host.ReadSettingsFile().find("FullScreen=1\n"), std::string::npos);
}

TEST(SettingsStore, SaveWritesAllEightKeysInOrder)
{
    ScriptedHost host;
    SaveSettings(host.Module());
    EXPECT_EQ(host.ReadSettingsFile(), kDefaultsFile);

    Settings().ScreenX = 1600;
    Settings().ScreenY = 1200;
    // Zero is a real value here and must not be taken for a missing key when it is read back.
    Settings().CamFollowMusic = 0;
    SaveSettings(host.Module());
    // Without this reset the checks below would pass on the values still in memory, even if the
    // file were never read.
    ResetSettings();
    LoadSettings(host.Module());
    EXPECT_EQ(Settings().ScreenX, 1600);
    EXPECT_EQ(Settings().ScreenY, 1200);
    EXPECT_EQ(Settings().CamFollowMusic, 0);
}

// Loading does not bound anything, so a save gives the user's own numbers back unchanged. The
// Usable functions do the bounding separately.
TEST(SettingsStore, OutOfRangeValuesAreKeptAsRead)
{
    ScriptedHost host;
    host.WriteSettingsFile("[Lumor]\nTimeRes=0\nSpectRes=1\nScreenX=-5\n");
    LoadSettings(host.Module());
    EXPECT_EQ(Settings().TimeRes, 0);
    EXPECT_EQ(Settings().SpectRes, 1);
    EXPECT_EQ(Settings().ScreenX, -5);
    SaveSettings(host.Module());
    EXPECT_NE(host.ReadSettingsFile().find("TimeRes=0\n"), std::string::npos);
}

TEST(SettingsPath, BesideAWritableModule)
{
    ScriptedHost host;
    EXPECT_EQ(PathFor((host.Folder() + "/Lumor.so").c_str()),
              host.Folder() + "/" LUMOR_SETTINGS_FILE_NAME);
}

TEST(SettingsPath, ANameWithoutFolderGivesTheBareName)
{
    ScriptedHost host;
    // With no slash there is no folder to put in front, so the result is relative to the current
    // directory. An empty module name ends the same way.
    EXPECT_EQ(PathFor("Lumor.so"), LUMOR_SETTINGS_FILE_NAME);
    EXPECT_EQ(PathFor(""), LUMOR_SETTINGS_FILE_NAME);
}

TEST(SettingsPath, AnUnwritableFolderFallsBackToTheUserConfigFolder)
{
    ScriptedHost host;
    // This folder does not exist yet. Finding the path must create it together with its "lumor"
    // subfolder, since the check below runs before anything is saved.
    std::string config = host.Folder() + "/config";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    std::string path = PathFor("/nonexistent-lumor-folder/lib/Lumor.so");
    EXPECT_EQ(path, config + "/lumor/" LUMOR_SETTINGS_FILE_NAME);
    EXPECT_TRUE(std::filesystem::is_directory(config + "/lumor"));

    Settings().ObjType = 6;
    SaveSettings(host.Module());
    ResetSettings();
    LoadSettings(host.Module());
    EXPECT_EQ(Settings().ObjType, 6);
}

TEST(SettingsPath, WithoutXdgTheFallbackIsUnderHome)
{
    ScriptedHost host;
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // With XDG_CONFIG_HOME out of the way the fallback becomes ".config" under HOME, here pointed
    // at the test's own folder.
    ScopedEnv home("HOME", host.Folder().c_str());
    EXPECT_EQ(PathFor("/nonexistent-lumor-folder/Lumor.so"),
              host.Folder() + "/.config/lumor/" LUMOR_SETTINGS_FILE_NAME);
}

TEST(SettingsPath, AReadOnlyFolderFallsBack)
{
    ScriptedHost host;
    std::string locked = host.Folder() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    // A privileged user can write despite mode 0555. The folder would then count as writable and
    // the fallback would never be reached, so the test is skipped.
    if (access(locked.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user can write anywhere";
    std::string config = host.Folder() + "/config";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(PathFor((locked + "/Lumor.so").c_str()), config + "/lumor/" LUMOR_SETTINGS_FILE_NAME);
}

TEST(SettingsPath, APathThatDoesNotFitGoesToTheUserFolder)
{
    ScriptedHost host;
    std::string config = host.Folder() + "/config";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    // The folder really exists and is writable, which leaves the length of the path as the reason
    // for the fallback. 240 characters still fit the usual limit of 255 for a single name.
    std::string deep = host.Folder() + "/" + std::string(240, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    EXPECT_EQ(PathFor((deep + "/Lumor.so").c_str()), config + "/lumor/" LUMOR_SETTINGS_FILE_NAME);
}

TEST(SettingsPath, AnInstalledModuleKeepsItsSettingsInTheUserFolder)
{
    ScriptedHost host;
    std::string config = host.Folder() + "/config";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    // The folder is writable, so without this override the file would go beside the module, as
    // BesideAWritableModule shows. The override is global and has to be removed at the end for the
    // tests that follow.
    lw::OverrideInstalledModuleFolder(host.Folder().c_str());
    EXPECT_EQ(PathFor((host.Folder() + "/Lumor.so").c_str()),
              config + "/lumor/" LUMOR_SETTINGS_FILE_NAME);
    lw::OverrideInstalledModuleFolder(nullptr);
}

TEST(SettingsPath, APathThatDoesNotFitGivesTheBareName)
{
    ScriptedHost host;
    // With neither variable to build a user folder from, and a module path too long to use, the
    // bare file name is what remains.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    std::string deep = "/" + std::string(250, 'd') + "/Lumor.so";
    EXPECT_EQ(PathFor(deep.c_str()), LUMOR_SETTINGS_FILE_NAME);
}

TEST(UsableSettings, BoundsWhatTheDrawingCodeNeeds)
{
    struct Case {
        int32_t (*bound)(int32_t);
        int32_t in;
        int32_t out;
    };
    // Low values are treated in two ways. Counts are raised to a minimum, so -3 bands become 1,
    // while a width or height of 0 or less gives way to the default size. Values that are too
    // large are cut to the maximum in both groups. Cases at the limit itself check that it is
    // still allowed.
    const Case cases[] = {
        {UsableBandCount, 60, 60},
        {UsableBandCount, 0, 1},
        {UsableBandCount, -3, 1},
        {UsableBandCount, kMaxUsableBands, kMaxUsableBands},
        {UsableBandCount, kMaxUsableBands + 1, kMaxUsableBands},
        {UsableRowCount, 60, 60},
        {UsableRowCount, 1, kMinUsableRows},
        {UsableRowCount, 0, kMinUsableRows},
        {UsableRowCount, kMaxUsableRows, kMaxUsableRows},
        {UsableRowCount, 100000, kMaxUsableRows},
        {UsableWidth, 640, 640},
        {UsableWidth, 0, kDefaultScreenX},
        {UsableWidth, -1, kDefaultScreenX},
        {UsableWidth, kMaxOutputSize, kMaxOutputSize},
        {UsableWidth, 100000, kMaxOutputSize},
        {UsableHeight, 0, kDefaultScreenY},
        {UsableHeight, 1200, 1200},
        {UsableHeight, kMaxOutputSize + 1, kMaxOutputSize},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bound(c.in), c.out) << "input " << c.in;
}

}  // namespace
