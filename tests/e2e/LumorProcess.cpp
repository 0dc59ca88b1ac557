/*
 * Starts the built program as a child process inside a temporary folder, sends its output to two
 * files there, and reads them back once the child has been waited for. Run is Start followed by
 * Wait; a test that must act on the living process calls the two itself. The output files have
 * fixed names, so each Start empties what an earlier one left, and Wait returns what they hold at
 * that moment. The free functions write inputs and run shell commands for the tests.
 */
#include "LumorProcess.h"

#include <lumor/SettingsFile.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

int LumorResult::ErrLines() const
{
    return static_cast<int>(std::count(err.begin(), err.end(), '\n'));
}

LumorProcess::LumorProcess()
{
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and the
    // folder's path is read back from that same string.
    std::string pattern = (fs::temp_directory_path() / "lumor-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        dir_ = pattern;
    fs::create_directories(dir_ / "home" / ".config");
    fs::create_directories(dir_ / "run" / "lumor");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::permissions(dir_ / "run" / "lumor", fs::perms::owner_all);
}

LumorProcess::~LumorProcess()
{
    // With an error code remove_all reports failure instead of throwing, as an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

fs::path LumorProcess::BinDir()
{
    return LUMOR_BIN_DIR;
}

LumorResult LumorProcess::Run(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env) const
{
    return Wait(Start(args, env));
}

int LumorProcess::Start(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env,
                        int input) const
{
    const fs::path outPath = dir_ / ".stdout";
    const fs::path errPath = dir_ / ".stderr";
    std::vector<std::pair<std::string, std::string>> vars = {
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"HOME", (dir_ / "home").string()},
        {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
        {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
        // No session bus unless a test brings its own: never the desktop's.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "run" / "bus").string()},
    };
    // The caller's values win over the defaults above.
    for (const auto& var : env) {
        // Replacing in place keeps each name unique in vars; if the caller repeats a name, its
        // last value wins.
        auto same = std::find_if(vars.begin(), vars.end(),
                                 [&](const auto& v) { return v.first == var.first; });
        if (same != vars.end())
            same->second = var.second;
        else
            vars.push_back(var);
    }
    const std::string exe = (BinDir() / "lumor").string();

    // Everything the child needs is made before fork: it only calls what is safe there.
    std::vector<std::string> envText;
    // The tests' own environment is passed on, less the names set in vars. Whole names are
    // compared, so setting HOME does not drop a variable that merely starts with it.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(vars.begin(), vars.end(),
                                    [&](const auto& var) { return var.first == name; });
        if (!replaced)
            envText.push_back(entry);
    }
    for (const auto& [name, value] : vars)
        envText.push_back(name + "=" + value);
    // envp and argv only point into envText, exe and args, so those must stay unchanged until
    // execve. Both arrays end with a null pointer, as execve requires.
    std::vector<char*> envp;
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The close-on-exec flag drops these descriptors at execve, while the copies dup2 makes on 1
    // and 2 do not carry it and stay open.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    pid_t pid = fork();
    if (pid == 0) {
        // The chdir makes relative file names in args land in the scratch folder. _exit leaves
        // without flushing stdio buffers copied from the tests.
        if (out < 0 || err < 0 || chdir(dir_.c_str()) != 0)
            _exit(127);
        if (input >= 0)
            dup2(input, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
    return pid;
}

bool LumorProcess::WaitForPlugin(int pid, int timeoutSeconds)
{
    // A parallel render loads the plug-in in its workers only.
    auto loaded = [](const std::string& id) {
        if (ReadFile("/proc/" + id + "/maps").find("/Lumor.so") != std::string::npos)
            return true;
        // The kernel lists the ids of direct children here, separated by blanks. A process that
        // has gone reads as empty text and counts as not loaded.
        std::istringstream children(ReadFile("/proc/" + id + "/task/" + id + "/children"));
        for (std::string child; children >> child;) {
            if (ReadFile("/proc/" + child + "/maps").find("/Lumor.so") != std::string::npos)
                return true;
        }
        return false;
    };
    // Twenty tries a second, 50 ms apart: a timeout of 60 gives 1200 tries.
    for (int i = 0; i < timeoutSeconds * 20; ++i) {
        if (loaded(std::to_string(pid)))
            return true;
        usleep(50000);
    }
    return false;
}

LumorResult LumorProcess::Wait(int pid) const
{
    const fs::path outPath = dir_ / ".stdout";
    const fs::path errPath = dir_ / ".stderr";
    LumorResult result;
    int status = 0;
    // The check on pid keeps a failed fork's -1 from waitpid, which would take it as any child.
    // Death by a signal leaves exitCode at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<float> Tone(int rate, double seconds)
{
    std::vector<float> stereo(static_cast<size_t>(2 * rate * seconds));
    // Samples are interleaved, and i / 2 gives left and right the same value. The step is 0.05
    // radians a frame, so the pitch follows the rate: about 64 Hz at 8000.
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i / 2)));
    return stereo;
}

void WriteWav(const fs::path& path, const std::vector<float>& stereo, int rate)
{
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [](std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
    std::string s = "RIFF";
    // The RIFF size counts what follows this field: 8000 frames make 32000 data bytes, so 32036 is
    // written.
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 2);
    put32(s, static_cast<uint32_t>(rate));
    put32(s, static_cast<uint32_t>(rate) * 4);
    put16(s, 4);
    put16(s, 16);
    s += "data";
    put32(s, dataBytes);
    for (float sample : stereo) {
        // Clamping comes first because converting a float outside the range of int16_t is
        // undefined; 1.0 becomes 32767 and -1.0 becomes -32767.
        float clamped = std::clamp(sample, -1.0f, 1.0f);
        put16(s, static_cast<uint16_t>(static_cast<int16_t>(clamped * 32767.0f)));
    }
    WriteFile(path, s);
}

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

std::string SmallFieldPlugin(const LumorProcess& lumor)
{
    const fs::path plugin = lumor.Dir() / "small-field";
    fs::create_directories(plugin);
    // A second call for the same folder keeps the plug-in already copied and only writes the
    // settings again.
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", plugin / "Lumor.so",
                  fs::copy_options::skip_existing);
    WriteFile(plugin / LUMOR_SETTINGS_FILE_NAME,
              "[Lumor]\nScreenX=96\nScreenY=72\nTimeRes=20\nSpectRes=20\nObjType=3\n");
    return (plugin / "Lumor.so").string();
}
