/*
 * Checks where the settings file goes: beside the module when its folder is writable, is not the
 * install folder and gives a path that fits, otherwise in the user's folder. That folder comes
 * from XDG_CONFIG_HOME, then HOME; with neither, the file stays beside the module, or falls back
 * to the bare file name. The tests steer the choice through the module path, the overridden
 * install folder and the two environment variables, working in a temporary folder where files are
 * needed.
 */
#include <lumor/SettingsLocation.h>

#include <gtest/gtest.h>

#include "support/ScopedEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

using lumortest::ScopedEnv;

class SettingsLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/lumor-location-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ + "/plugins");
    }
    void TearDown() override
    {
        // The override is held outside the fixture, so without this reset the next test would
        // start with this one's install folder.
        lw::OverrideInstalledModuleFolder(nullptr);
        fs::remove_all(root_);
    }
    // A writable folder whose module path is exactly `length` characters.
    std::string ModuleOfLength(size_t length) const
    {
        std::string dir = root_;
        const std::string name = "/Lumor.so";
        while (dir.size() + name.size() < length) {
            // Adds a slash and at most 100 letters a round, as a single folder name may not exceed
            // 255 bytes on the usual Linux file systems. With 250 characters to go, the rounds add
            // 101, 101 and 48; the 1 subtracted is the slash.
            const size_t part = std::min<size_t>(100, length - dir.size() - name.size() - 1);
            dir += "/" + std::string(std::max<size_t>(part, 1), 'd');
        }
        fs::create_directories(dir);
        const std::string module = dir + name;
        EXPECT_EQ(module.size(), length);
        return module;
    }

    std::string root_;
};

TEST_F(SettingsLocationTest, BesideAnOwnModuleElseInTheUserFolder)
{
    const std::string config = root_ + "/config";
    const std::string user = config + "/lumor/kestrel7.ini";
    const std::string plugins = root_ + "/plugins";
    // Replacing the 8 characters of "Lumor.so" with the 12 of "kestrel7.ini" gives a settings path
    // of kMaxSettingsPath - 1 characters.
    const std::string longest = ModuleOfLength(lw::kMaxSettingsPath - 1 - 12 + 8);  // just fits
    // The module name takes 9 characters with its slash. The settings path would be 248 + 1 + 12 =
    // 261 characters.
    const std::string tooLong = ModuleOfLength(248 + 9);  // a folder of 248 characters
    struct Case {
        const char* name;
        std::string module;
        const char* installed;
        std::string expected;
    } cases[] = {
        {"a writable folder", plugins + "/Lumor.so", nullptr, plugins + "/kestrel7.ini"},
        {"no folder in the name", "Lumor.so", nullptr, "kestrel7.ini"},
        {"a folder that is not there", root_ + "/missing/Lumor.so", nullptr, user},
        {"the install folder", plugins + "/Lumor.so", plugins.c_str(), user},
        {"the install folder spelled otherwise", root_ + "/plugins/../plugins/Lumor.so",
         plugins.c_str(), user},
        {"another folder than the install folder", plugins + "/Lumor.so", root_.c_str(),
         plugins + "/kestrel7.ini"},
        {"the longest path that fits", longest, nullptr,
         longest.substr(0, longest.size() - 8) + "kestrel7.ini"},
        {"a path that does not fit", tooLong, nullptr, user},
    };
    // Points the user folder into the temporary root, so the expected paths are known and the real
    // configuration stays untouched.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    for (const Case& c : cases) {
        lw::OverrideInstalledModuleFolder(c.installed);
        EXPECT_EQ(lw::SettingsFilePath(c.module, "kestrel7.ini"), c.expected) << c.name;
    }
    // The test itself never makes this folder, so SettingsFilePath must have made it when it chose
    // the user folder.
    EXPECT_TRUE(fs::is_directory(config + "/lumor"));
}

TEST(SettingsLocation, PackagePrefixesAreInstalledFoldersBuildAndOwnFoldersAreNot)
{
    // The second argument adds one more prefix, this user's own. That is why the same path below
    // /home/bob is not an installed folder.
    const std::string local = "/home/ann/.local";
    struct Case {
        const char* folder;
        bool installed;
    } cases[] = {
        {"/usr/lib/lumor", true},
        {"/usr/lib64/lumor", true},
        {"/usr/lib/x86_64-linux-gnu/lumor", true},
        {"/usr/local/lib/lumor", true},
        {"/usr/local/lib/lumor/", true},
        {"/opt/lib/lumor", true},
        {"/opt/lumor/lib/lumor", true},
        {"/opt/lumor/lib/x86_64-linux-gnu/lumor", true},
        {"/home/ann/.local/lib/lumor", true},
        // Build folders and folders of one's own keep the file beside the module, even
        // inside a prefix.
        {"/usr/src/lumor/build/release", false},
        {"/usr/local/src/lumor/build/lib/lumor", false},
        {"/opt/src/lumor/build/lib/lumor", false},
        {"/home/ann/.local/share/lumor", false},
        {"/home/ann/lumor/lib/lumor", false},
        {"/home/bob/.local/lib/lumor", false},
        {"/usr/lib/lumor-old", false},
        {"/usr/lib/x86_64-linux-gnu/extra/lumor", false},
        {"/usr/share/lumor", false},
        {"/lumor", false},
        {"usr/lib/lumor", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lw::IsPackagePrefixFolder(c.folder, local), c.installed) << c.folder;
    // An empty local folder adds no prefix, so the path accepted above is refused.
    EXPECT_FALSE(lw::IsPackagePrefixFolder("/home/ann/.local/lib/lumor", ""));
}

TEST_F(SettingsLocationTest, TheUserFolderFollowsXdgThenHome)
{
    const std::string home = root_ + "/home";
    // The expected folder ends in a slash, or is empty when neither variable gives one. An empty
    // variable counts as a missing one.
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/x/y", "/h", "/x/y/lumor/"},
        {"relative/is/ignored", "/h", "/h/.config/lumor/"},
        {nullptr, "/h", "/h/.config/lumor/"},
        {nullptr, nullptr, ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv homeEnv("HOME", c.home);
        EXPECT_EQ(lw::UserSettingsFolder(), c.expected) << (c.xdg ? c.xdg : "no XDG");
    }
}

TEST_F(SettingsLocationTest, WithoutAUserFolderItStaysBesideTheModuleWhenThatFits)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    const std::string plugins = root_ + "/plugins";
    // The module lies in the install folder, which would send the file to the user folder; with
    // none to be had, the file stays here.
    lw::OverrideInstalledModuleFolder(plugins.c_str());
    EXPECT_EQ(lw::SettingsFilePath(plugins + "/Lumor.so", "kestrel7.ini"),
              plugins + "/kestrel7.ini");
    // The folder is 300 - 9 = 291 characters, so the path would take 291 + 13 = 304. With no user
    // folder either, only the bare file name is left.
    EXPECT_EQ(lw::SettingsFilePath(ModuleOfLength(300), "kestrel7.ini"), "kestrel7.ini");
}

}  // namespace
