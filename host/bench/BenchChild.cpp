#include "host/bench/BenchChild.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/bench/PlayCeiling.h"
#include "host/bench/PlaySyncRows.h"
#include "host/bench/StartupRows.h"

namespace lumor {

// Starts `lumor bench` for one measurement of its own, `role`, which goes to it on its
// channel; its answer comes back there.
bool StartBenchChild(ChildProcess& child, const std::string& pluginPath, const nlohmann::json& role,
                     std::vector<std::string> extraEnv)
{
    ChildProcess::Options options;
    options.args = {"bench", "--plugin", pluginPath};
    options.environment = std::move(extraEnv);
    options.out = ChildProcess::Stream::kDiscard;
    options.err = ChildProcess::Stream::kDiscard;
    options.channel = true;
    std::string error;
    return child.Start(options, error) && WriteAll(child.Channel(), role.dump() + "\n");
}

// The child's answer once it has ended well; null when it failed or said nothing.
nlohmann::json BenchChildAnswer(ChildProcess& child)
{
    std::string line;
    const bool said = ReadLine(child.Channel(), line);
    if (child.Finish() != 0 || !said)
        return nullptr;
    nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    return answer.is_object() ? answer : nullptr;
}

int RunBenchChild(int channel, const std::string& pluginPath)
{
    std::string line;
    if (!ReadLine(channel, line))
        return Interrupted() ? ReportInterrupt() : Fail("the bench's parent asked for nothing");
    const nlohmann::json role = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json answer;
    try {
        const std::string name = role.at("role").get<std::string>();
        if (name == "first-frame")
            answer = FirstFrameProcess(pluginPath);
        else if (name == "play")
            answer = CeilingProcess(pluginPath, role);
        else if (name == "play-sync")
            answer = PlaySyncProcess(pluginPath, role);
        else
            answer = {{"error", "the bench's parent asked for " + name}};
    } catch (const nlohmann::json::exception&) {
        answer = {{"error", "the bench's parent asked for something unreadable"}};
    }
    WriteAll(channel, answer.dump() + "\n");
    return answer.contains("error") ? Fail(answer["error"].get<std::string>()) : kExitOk;
}

// Runs `program` (a name on the PATH; empty: this program) with `args` and the
// environment's `extraEnv`, its output dropped; the exit status, or -1.
int RunProgram(const std::string& program, std::vector<std::string> args,
               std::vector<std::string> extraEnv)
{
    ChildProcess::Options options;
    options.program = program;
    options.args = std::move(args);
    options.environment = std::move(extraEnv);
    options.out = ChildProcess::Stream::kDiscard;
    options.err = ChildProcess::Stream::kDiscard;
    ChildProcess child;
    std::string error;
    return child.Start(options, error) ? child.Finish() : -1;
}

}  // namespace lumor
