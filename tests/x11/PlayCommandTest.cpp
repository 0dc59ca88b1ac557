// `lumor play` as a user runs it on a display: what it prints of each track, the window
// options of one run, and the signals that end it. Play needs a display, so these run on
// a real one.
#include "X11Test.h"

#include <lumor/SettingsFile.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using X11PlayCommand = X11Test;

// Every file and folder below `dir`, but the test's own bookkeeping and what D-Bus's
// autolaunch on an X display without a session bus writes.
std::vector<std::string> Contents(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        if (name != ".stdout" && name != ".stderr" && name.rfind("home/.dbus", 0) != 0 &&
            name.rfind("run/dbus-1", 0) != 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(X11PlayCommand, PrintsEachTracksLineAsItStarts)
{
    WriteWav(lumor_.Dir() / "tone.wav", Tone(8000, 0.4), 8000);
    const std::string made =
        "cd '" + lumor_.Dir().string() +
        "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=0.4' "
        "-ac 2 -metadata title='Night Ride' -metadata artist='Ana \u00D8' song.flac";
    ASSERT_EQ(std::system(made.c_str()), 0)
        << "ffmpeg is needed: scripts/install-deps.sh installs it";
    X11Player player = session_->Start(lumor_, {"play", "song.flac", "tone.wav"});
    const LumorResult result = player.Stop(60000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Ana \u00D8 \u2013 Night Ride\ntone.wav\n");
}

// Tags and names are hostile: what would act on the terminal is printed escaped, in the
// track lines on standard output and in the errors on standard error.
TEST_F(X11PlayCommand, PrintsTheControlCharactersOfTagsAndNamesEscaped)
{
    WriteWav(lumor_.Dir() / "tone\x1B[2J.wav", Tone(8000, 0.3), 8000);
    const std::string made =
        "cd '" + lumor_.Dir().string() +
        "' && ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=0.3' -ac 2 "
        "-metadata \"title=$(printf 'Night\\033]0;owned\\007Ride\\nTwo')\" "
        "-metadata \"artist=$(printf 'Ana\\033[31m')\" song.flac";
    ASSERT_EQ(std::system(made.c_str()), 0)
        << "ffmpeg is needed: scripts/install-deps.sh installs it";
    X11Player player =
        session_->Start(lumor_, {"play", "song.flac", "tone\x1B[2J.wav", "gone\x07.flac"});
    const LumorResult result = player.Stop(60000);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out,
              "Ana\\x1B[31m \u2013 Night\\x1B]0;owned\\x07Ride\\nTwo\ntone\\x1B[2J.wav\n");
    EXPECT_EQ(result.err.rfind("lumor: cannot decode gone\\x07.flac: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\x1B'), std::string::npos);
}

// The options reach the plug-in through a private copy of its settings while the run
// lasts; the user's own file, beside the user's own plug-in, is byte for byte as it was.
TEST_F(X11PlayCommand, WindowOptionsLeaveTheUsersSettingsAlone)
{
    WriteWav(lumor_.Dir() / "tone.wav", Tone(8000, 1.5), 8000);
    fs::create_directories(lumor_.Dir() / "mine");
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", lumor_.Dir() / "mine" / "Lumor.so");
    const std::string settings =
        "[Lumor]\r\nScreenX=640\r\nScreenY=480\r\nFullScreen=0\r\nObjType=6\r\n";
    const fs::path userFile = lumor_.Dir() / "mine" / LUMOR_SETTINGS_FILE_NAME;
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
        X11Player player = session_->Start(lumor_, args);
        ASSERT_TRUE(LumorProcess::WaitForPlugin(player.Pid(), 30)) << c.options[0];
        std::string copy;
        for (const auto& entry : fs::directory_iterator(lumor_.RuntimeDir()))
            if (fs::exists(entry.path() / LUMOR_SETTINGS_FILE_NAME))
                copy = ReadFile(entry.path() / LUMOR_SETTINGS_FILE_NAME);
        const LumorResult result = player.Stop(60000);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const std::string& line : c.expected)
            EXPECT_NE(copy.find(line), std::string::npos) << c.options[0] << ": " << line << " in\n"
                                                          << copy;
        EXPECT_EQ(ReadFile(userFile), settings) << c.options[0];
        EXPECT_EQ(fs::last_write_time(userFile), stamp) << c.options[0];
        EXPECT_TRUE(fs::is_empty(lumor_.RuntimeDir())) << "the copy is removed";
    }

    const LumorResult bad = lumor_.Run({"play", "tone.wav", "--size", "1280"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.ErrLines(), 1) << bad.err;
}

// Started from a menu, with no files: the window opens, the top band says what to do for
// as long as there is nothing to play, and the run waits instead of ending.
TEST_F(X11PlayCommand, WithNoFilesTheWindowOpensAndAsksForMusic)
{
    X11Player player =
        session_->Start(lumor_,
                        {"play", "--size", "800x600", "--plugin",
                         X11Session::PrivatePlugin(lumor_, "[Lumor]\nFullScreen=0\n").string()});
    const XWindowId window = session_->WaitForWindow(player.Pid(), "Lumor");
    ASSERT_NE(window, 0u) << player.Stop(0).err;
    EXPECT_EQ(session_->Title(window), "Lumor");
    const auto lit = [&] {
        const XImageRgba shot = session_->Screenshot(window);
        return shot.Empty() ? -1 : shot.CountUnlike(0, 0, shot.width, shot.height / 4, 0, 40);
    };
    ASSERT_TRUE(session_->WaitUntil([&] { return lit() > 500; }, 30000)) << "no hint";
    session_->WaitUntil([] { return false; }, 4000);  // past a track panel's 3 s
    EXPECT_GT(lit(), 500) << "the hint went";
    session_->Save(session_->Screenshot(window), "drop-hint");
    EXPECT_TRUE(player.Running());
    EXPECT_EQ(Quit(player, window).err, "");
}

TEST_F(X11PlayCommand, StopsOnEitherSignalWithItsCodeAndLeavesNothing)
{
    WriteTone("song.wav", 120);
    // Not the first start, whose play makes the host's settings file on purpose.
    fs::create_directories(lumor_.Dir() / "home" / ".config" / "lumor");
    WriteFile(lumor_.Dir() / "home" / ".config" / "lumor" / "lumor.ini", "[Player]\nVolume=100\n");
    const std::vector<std::string> before = Contents(lumor_.Dir());
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        X11Player player = session_->Start(lumor_, {"play", "song.wav"});
        ASSERT_NE(session_->WaitForWindow(player.Pid(), "song.wav"), 0u);
        kill(player.Pid(), signal);
        const LumorResult result = player.Stop(15000);
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_EQ(result.err, "lumor: interrupted\n");
        EXPECT_EQ(Contents(lumor_.Dir()), before);
    }
}

}  // namespace
