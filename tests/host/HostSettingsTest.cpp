// The host's own lumor.ini: the volume kept between runs, and the first start, which the
// file's absence marks and the first run ends.
#include "host/HostSettings.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using lumortest::ScopedEnv;

namespace {

class HostSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    EXPECT_EQ(lumor::LoadVolume(-1), 100);
    EXPECT_FALSE(lumor::TakeFirstStart());

    // A volume kept before is kept through it.
    fs::remove(file);
    std::string error;
    ASSERT_TRUE(lumor::SaveVolume(40, error)) << error;
    EXPECT_FALSE(lumor::TakeFirstStart());
    EXPECT_EQ(lumor::LoadVolume(100), 40);
}

TEST_F(HostSettingsTest, WithoutAFolderToKeepItNoStartIsTheFirst)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(lumor::HostSettingsPath(), "");
    EXPECT_FALSE(lumor::TakeFirstStart());
}

}  // namespace
