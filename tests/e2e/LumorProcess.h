// Runs the built `lumor` as a user would, in a scratch folder of its own with HOME and
// XDG_CONFIG_HOME inside it, and keeps what it printed.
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

    const std::filesystem::path& Dir() const { return dir_; }
    static std::filesystem::path BinDir();

private:
    std::filesystem::path dir_;
};

// Whole-file helpers.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// 16-bit stereo PCM.
void WriteWav(const std::filesystem::path& path, const std::vector<float>& stereo, int rate);
