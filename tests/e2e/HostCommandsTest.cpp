// The shell's own behaviour: start-up, plug-in checks, the headless run.
#include "LumorProcess.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(E2eHost, HeadlessRunDrivesTheWholeCallbackSequence)
{
    LumorProcess lumor;
    LumorResult result = lumor.Run({"--headless", "--frames", "120"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(E2eHost, VersionAndHelpSucceed)
{
    LumorProcess lumor;
    LumorResult version = lumor.Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("lumor ", 0), 0u) << version.out;
    for (const char* command : {"play", "capture", "devices", "render", "demo", "config", "bench"}) {
        LumorResult help = lumor.Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find("usage: lumor"), std::string::npos) << command;
    }
}

TEST(E2eHost, RefusesWhatIsNotAPluginWithOneLine)
{
    LumorProcess lumor;
    WriteFile(lumor.Dir() / "notes.so", "not a shared object\n");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"text file", (lumor.Dir() / "notes.so").string()},
        {"missing file", (lumor.Dir() / "absent.so").string()},
        // A real library, but without the plug-in's entry point.
        {"library without entry", (LumorProcess::BinDir() / "liblumor_win.so").string()},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--headless", "--frames", "2", "--plugin", c.path},
              std::vector<std::string>{"render", "-o", "frames", "--frames", "2", "--plugin",
                                       c.path}}) {
            LumorResult result = lumor.Run(args);
            EXPECT_GT(result.exitCode, 0) << c.name;
            EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
            EXPECT_NE(result.err.find(c.path), std::string::npos) << c.name << ": " << result.err;
        }
    }
    EXPECT_FALSE(fs::exists(lumor.Dir() / "frames" / "frame-000001.png"));
}

TEST(E2eHost, UnknownCommandsAndOptionsAreUsageErrors)
{
    LumorProcess lumor;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rendr"}, std::vector<std::string>{"--frobnicate"},
          std::vector<std::string>{"--headless", "--frames", "0"},
          std::vector<std::string>{"play"}, std::vector<std::string>{"bench", "--frames", "x"}}) {
        LumorResult result = lumor.Run(args);
        EXPECT_EQ(result.exitCode, 2) << args[0];
        EXPECT_EQ(result.ErrLines(), 1) << args[0] << ": " << result.err;
    }
}
