// The run's private copy of the plug-in's settings: what the run chooses stays in it, what
// the settings dialog changes there reaches the user's own file.
#include "host/plugin/PrivatePlugin.h"

#include "support/ScopedEnv.h"

#include <lumor/SettingsFile.h>
#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using lumortest::ScopedEnv;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PrivatePlugin, TheDialogsChangesAreKeptTheRunsOwnChoicesAreNot)
{
    std::string pattern = (fs::temp_directory_path() / "lumor-private-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "plugin");
    ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").c_str());
    std::ofstream(dir / "plugin" / "Lumor.so") << "a module";
    const fs::path user = dir / "plugin" / LUMOR_SETTINGS_FILE_NAME;
    const std::string mine = "; my settings\n[Lumor]\nObjType=3\nCamSpeed=50\n";
    std::ofstream(user) << mine;

    lumor::PrivatePlugin copy;
    std::string error;
    ASSERT_TRUE(copy.Create((dir / "plugin" / "Lumor.so").string(), error)) << error;
    ASSERT_TRUE(copy.Set(LUMOR_KEY_OBJ_TYPE, 5, error)) << error;     // a key chose a shape
    ASSERT_TRUE(copy.Set(LUMOR_KEY_SCREEN_X, 1280, error)) << error;  // --size
    EXPECT_EQ(Read(user), mine);

    // The dialog saves every key into the private file; only CamSpeed was moved.
    const lumor::PrivatePlugin::Values before = copy.Read();
    for (const auto& [key, value] : before) {
        const std::string saved = key == LUMOR_KEY_CAM_SPEED ? "75" : value.empty() ? "0" : value;
        WritePrivateProfileStringA("Lumor", key.c_str(), saved.c_str(),
                                   copy.SettingsPath().c_str());
    }
    ASSERT_TRUE(copy.KeepChanges(before, error)) << error;
    const std::string kept = Read(user);
    EXPECT_NE(kept.find(LUMOR_KEY_CAM_SPEED "=75"), std::string::npos) << kept;
    EXPECT_NE(kept.find(LUMOR_KEY_OBJ_TYPE "=3"), std::string::npos) << kept;
    EXPECT_EQ(kept.find(LUMOR_KEY_SCREEN_X), std::string::npos) << kept;
    EXPECT_NE(kept.find("; my settings"), std::string::npos) << kept;

    // Nothing changed: the user's file stays byte for byte.
    ASSERT_TRUE(copy.KeepChanges(copy.Read(), error)) << error;
    EXPECT_EQ(Read(user), kept);
    copy.Remove();
    fs::remove_all(dir);
}

}  // namespace
