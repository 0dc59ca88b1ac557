// The audio side of the commands as a user meets it: no sound card, lists and folders.
#include "LumorProcess.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// With ALSA and no device it can open, the audio library prints its own lines on
// standard error unless the host silences it; the user must read one line: the host's.
TEST(E2eAudio, WithoutAnAudioDeviceEachCommandSaysOneLine)
{
    LumorProcess lumor;
    WriteWav(lumor.Dir() / "tone.wav", Tone(8000, 0.5), 8000);
    WriteFile(lumor.Dir() / "no-devices.conf", "");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"SDL_AUDIODRIVER", "alsa"},
        {"ALSA_CONFIG_PATH", (lumor.Dir() / "no-devices.conf").string()}};
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"play", "tone.wav"}, "lumor: cannot open audio output: "},
        {{"capture"}, "lumor: cannot open capture device (default): "},
        {{"devices"}, "lumor: no audio capture devices found"},
    };
    for (const auto& c : cases) {
        LumorResult result = lumor.Run(c.args, env);
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_EQ(result.ErrLines(), 1) << c.args[0] << ": " << result.err;
        EXPECT_EQ(result.err.rfind(c.line, 0), 0u) << result.err;
    }
}

// Lists and folders that give nothing are said, one line each, instead of "cannot decode".
TEST(E2eAudio, PlayTakesListsAndFoldersAndSaysWhatGivesNothing)
{
    LumorProcess lumor;
    fs::create_directories(lumor.Dir() / "empty");
    WriteFile(lumor.Dir() / "list.m3u8", "#EXTM3U\nmissing.flac\n");
    const struct {
        std::string arg;
        std::string line;
    } cases[] = {
        {"empty", "lumor: no audio files in empty"},
        {"absent.m3u", "lumor: cannot read the playlist absent.m3u: no such file"},
        {"list.m3u8", "lumor: cannot decode missing.flac: No such file or directory"},
    };
    for (const auto& c : cases) {
        LumorResult result = lumor.Run({"play", c.arg});
        EXPECT_EQ(result.exitCode, 1) << c.arg;
        EXPECT_EQ(result.ErrLines(), 1) << c.arg << ": " << result.err;
        EXPECT_EQ(result.err.rfind(c.line, 0), 0u) << result.err;
    }
}
