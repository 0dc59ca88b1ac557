// The shell's own behaviour: start-up, plug-in checks, the headless run.
#include "LumorProcess.h"

#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/version.h>
}

namespace fs = std::filesystem;

// The exit code is the only thing checked here, so a run that ends early but still returns 0 would
// pass; standard error is printed to explain a failure.
TEST(E2eHost, HeadlessRunDrivesTheWholeCallbackSequence)
{
    LumorProcess lumor;
    LumorResult result = lumor.Run({"--headless", "--frames", "120"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// A video driver named in the environment for the user's windows never reaches a run
// that needs no display, nor its render workers.
TEST(E2eHost, HeadlessRunsKeepOffTheDisplayTheEnvironmentNames)
{
    LumorProcess lumor;
    const std::vector<std::pair<std::string, std::string>> env = {{"SDL_VIDEODRIVER", "x11"},
                                                                  {"DISPLAY", ":99999"}};
    LumorResult headless = lumor.Run({"--headless", "--frames", "2"}, env);
    EXPECT_EQ(headless.exitCode, 0) << headless.err;
    const fs::path frames = lumor.Dir() / "frames";
    // With --jobs 1 a render stays in one process, so two jobs are asked for to bring workers
    // under this environment as well.
    LumorResult render =
        lumor.Run({"render", "-o", frames.string() + "/", "--frames", "0:4", "--jobs", "2"}, env);
    EXPECT_EQ(render.exitCode, 0) << render.err;
}

// The help text is looked for on standard output, so a command that printed its usage on standard
// error would fail here even with exit code 0.
TEST(E2eHost, VersionAndHelpSucceed)
{
    LumorProcess lumor;
    LumorResult version = lumor.Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test: 0 if the output begins with "lumor ", npos otherwise.
    EXPECT_EQ(version.out.rfind("lumor ", 0), 0u) << version.out;
    for (const char* command :
         {"play", "capture", "devices", "render", "demo", "config", "bench"}) {
        LumorResult help = lumor.Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find("usage: lumor"), std::string::npos) << command;
    }
}

// Four paths that hold no plug-in go through both the headless run and a render, eight runs in
// all. A run must exit with a positive code and print one line that names the path as it was
// given.
TEST(E2eHost, RefusesWhatIsNotAPluginWithOneLine)
{
    LumorProcess lumor;
    WriteFile(lumor.Dir() / "notes.so", "not a shared object\n");
    struct Case {
        const char* name;
        // A std::string, because most of the paths come from temporaries that are gone after the
        // initialiser; a pointer into them would dangle, while the names are literals.
        std::string path;
    } cases[] = {
        {"text file", (lumor.Dir() / "notes.so").string()},
        {"system file", "/etc/passwd"},
        {"missing file", (lumor.Dir() / "absent.so").string()},
        // A real library, but without the plug-in's entry point.
        {"library without entry", (LumorProcess::BinDir() / "liblumor_win.so").string()},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--headless", "--frames", "2", "--plugin", c.path},
              std::vector<std::string>{"render", "-o", "frames/", "--frames", "2", "--plugin",
                                       c.path}}) {
            LumorResult result = lumor.Run(args);
            EXPECT_GT(result.exitCode, 0) << c.name;
            EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
            EXPECT_NE(result.err.find(c.path), std::string::npos) << c.name << ": " << result.err;
            // The user's path, never the private copy's as well.
            const std::string name = fs::path(c.path).filename().string();
            // The first and the last match coincide only if the file name occurs once in the line.
            // A second path ending in the same name, as a copy's would, sets the two positions
            // apart. The check above has already ruled out that both are npos.
            EXPECT_EQ(result.err.find(name), result.err.rfind(name))
                << c.name << ": " << result.err;
        }
    }
    // Half of the runs were renders into frames/, so a refused plug-in must not leave even an
    // empty folder behind.
    EXPECT_FALSE(fs::exists(lumor.Dir() / "frames"));
}

// Below GL 3.3 the plug-in shows its error box instead of drawing: the headless check
// fails as a render does, with the box's text.
TEST(E2eHost, WithoutItsGlVersionTheHeadlessCheckFailsAsARenderDoes)
{
    LumorProcess lumor;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--frames", "2"},
          std::vector<std::string>{"render", "-o", "frames/", "--frames", "2"}}) {
        // Mesa reads this variable and reports GL 3.1 whatever it really supports. Other GL
        // drivers ignore it, so the test needs Mesa to see the failure.
        LumorResult result = lumor.Run(args, {{"MESA_GL_VERSION_OVERRIDE", "3.1"}});
        EXPECT_EQ(result.exitCode, 1) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("lumor: the plug-in drew no picture"), std::string::npos)
            << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("does not support"), std::string::npos)
            << args[0] << ": " << result.err;
    }
}

// FFmpeg is loaded when a command first needs it: the ones that never decode or encode
// run without it, and the ones that do fail in one line, before any output, when it
// cannot be loaded (here a damaged libavformat found first on the library path).
TEST(E2eHost, OnlyTheCommandsThatCodeNeedFfmpeg)
{
    LumorProcess lumor;
    const fs::path broken = lumor.Dir() / "broken";
    fs::create_directories(broken);
    // The dynamic loader looks for the name with the major version in it, such as
    // libavformat.so.N. Taking N from the headers keeps the damaged file in the way when the build
    // moves to another FFmpeg.
    WriteFile(broken / ("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)),
              "not a library\n");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"LD_LIBRARY_PATH", broken.string()}};

    // These runs also show that libavformat is no start-up dependency of the host: if it were, the
    // loader would stop at the damaged file before main and even --version would fail.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"},
          std::vector<std::string>{"--headless", "--frames", "2"},
          std::vector<std::string>{"plan", "--parts", "2"}}) {
        LumorResult result = lumor.Run(args, env);
        EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    }
    // The two inputs of join are not created, so its one line can name FFmpeg only if the library
    // is tried before the files are missed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "-o", "out.mp4", "--frames", "2"},
          std::vector<std::string>{"render", "-o", "frames/", "--frames", "2"},
          std::vector<std::string>{"demo", "-o", "demo", "--duration", "1"},
          std::vector<std::string>{"join", "a.mkv", "b.mkv", "-o", "joined.mp4"}}) {
        LumorResult result = lumor.Run(args, env);
        EXPECT_EQ(result.exitCode, 1) << args[0] << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("lumor: cannot load FFmpeg: "), std::string::npos)
            << args[0] << ": " << result.err;
    }
    // The check holds for folders as well as files, so an empty frames or demo folder counts as
    // output too.
    for (const char* output : {"out.mp4", "frames", "demo", "joined.mp4"})
        EXPECT_FALSE(fs::exists(lumor.Dir() / output)) << output;
}

// Exit code 2 stands for a mistake on the command line, apart from the 1 that a well-formed
// command returns when it fails. The cases are an unknown command, an unknown option, a frame
// count of zero and a count that is no number.
TEST(E2eHost, UnknownCommandsAndOptionsAreUsageErrors)
{
    LumorProcess lumor;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rendr"}, std::vector<std::string>{"--frobnicate"},
          std::vector<std::string>{"--headless", "--frames", "0"},
          std::vector<std::string>{"bench", "--frames", "x"}}) {
        LumorResult result = lumor.Run(args);
        EXPECT_EQ(result.exitCode, 2) << args[0];
        EXPECT_EQ(result.ErrLines(), 1) << args[0] << ": " << result.err;
    }
}

// On a console, with no display and no driver named, a player would only pretend.
TEST(E2eHost, WindowCommandsWithoutADisplaySayOneLine)
{
    LumorProcess lumor;
    // A real tone, so that play has nothing to complain about but the display.
    WriteWav(lumor.Dir() / "tone.wav", Tone(8000, 0.5), 8000);
    // The variables are set to empty rather than left out, because a run with no additions, like
    // the last case below, goes offscreen instead of finding no driver.
    const std::vector<std::pair<std::string, std::string>> noDisplay = {{"SDL_VIDEODRIVER", ""},
                                                                        {"DISPLAY", ""},
                                                                        {"WAYLAND_DISPLAY", ""}};
    // Named but out of reach: SDL would quietly fall back to drawing offscreen.
    const std::vector<std::pair<std::string, std::string>> unreachable = {{"SDL_VIDEODRIVER", ""},
                                                                          {"DISPLAY", ":none"},
                                                                          {"WAYLAND_DISPLAY", ""}};
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {{"play", "tone.wav"}, noDisplay},
        {{"play"}, noDisplay},
        {{"capture"}, noDisplay},
        {{"play", "tone.wav"}, unreachable},
        {{"capture"}, unreachable},
        {{"demo", "--window", "--duration", "1"}, unreachable},
        {{"demo", "--window", "--duration", "1"}, noDisplay},
        {{"demo", "--window", "--duration", "1"}, {}},  // offscreen: it would play to nobody
    };
    for (const auto& c : cases) {
        const LumorResult result = lumor.Run(c.args, c.env);
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_EQ(result.ErrLines(), 1) << c.args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("needs a display"), std::string::npos) << result.err;
        // When play does play a song it prints the song's name on standard output, so any text
        // here would mean that one was begun.
        EXPECT_EQ(result.out, "") << c.args[0] << " played nothing";
    }
    EXPECT_FALSE(fs::exists(lumor.Dir() / "out")) << "demo renders nothing instead";
}

TEST(E2eHost, ConfigWithoutADisplaySaysSoAndLeavesTheSettingsAlone)
{
    LumorProcess lumor;
    fs::create_directories(lumor.Dir() / "plugin");
    // Copies the libraries built beside the host along with the plug-in, so that config works on a
    // folder of the test's own and the settings in the build folder stay out of it.
    for (const auto& entry : fs::directory_iterator(LumorProcess::BinDir())) {
        if (entry.path().extension() == ".so")
            fs::copy_file(entry.path(), lumor.Dir() / "plugin" / entry.path().filename());
    }
    // The text is chosen so that a rewrite shows: saving with plain newlines, or with the other
    // keys filled in, would no longer give these bytes.
    const std::string settings = "[Lumor]\r\nObjType=3\r\n";
    WriteFile(lumor.Dir() / "plugin" / LUMOR_SETTINGS_FILE_NAME, settings);
    for (const char* display : {"", ":none"}) {  // none, or one out of reach
        LumorResult result =
            lumor.Run({"config", "--plugin", "plugin/Lumor.so"},
                      {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
        // Exit code 1 and a single line are asked for both displays, so an unreachable one must
        // not end in a fallback that goes on without a window.
        EXPECT_EQ(result.exitCode, 1) << display << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << result.err;
        EXPECT_EQ(ReadFile(lumor.Dir() / "plugin" / LUMOR_SETTINGS_FILE_NAME), settings);
    }
}
