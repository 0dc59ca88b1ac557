// Runs the built `lumor` as a user would, in a scratch folder of its own with HOME,
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside it and a session bus address that leads
// nowhere, and keeps what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct LumorResult {
    int exitCode = -1;  // -1: did not exit normally (a crash)
    std::string out;
    std::string err;

    int ErrLines() const;
};

class LumorProcess {
public:
    LumorProcess();
    ~LumorProcess();
    LumorProcess(const LumorProcess&) = delete;
    LumorProcess& operator=(const LumorProcess&) = delete;

    LumorResult Run(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) const;
    // The same, without waiting: the process id, for Wait(). `input`, when not -1, is
    // its standard input.
    int Start(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              int input = -1) const;
    LumorResult Wait(int pid) const;
    // True once the process, or one of its workers, has the plug-in loaded (maps a
    // Lumor.so).
    static bool WaitForPlugin(int pid, int timeoutSeconds);

    const std::filesystem::path& Dir() const { return dir_; }
    // Where the private plug-in copies go ($XDG_RUNTIME_DIR/lumor).
    std::filesystem::path RuntimeDir() const { return dir_ / "run" / "lumor"; }
    static std::filesystem::path BinDir();

private:
    std::filesystem::path dir_;
};

// Whole-file helpers.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// A quiet stereo sine of `seconds` at `rate` frames a second, for the audio files tests write.
std::vector<float> Tone(int rate, double seconds);
// What a shell command prints on its standard output.
std::string Shell(const std::string& command);
// A copy of the built plug-in in the scratch folder with the smallest field, so that long
// renders stay quick on software GL where ranges and parts, not the picture, are under test.
std::string SmallFieldPlugin(const LumorProcess& lumor);
// 16-bit stereo PCM.
void WriteWav(const std::filesystem::path& path, const std::vector<float>& stereo, int rate);
