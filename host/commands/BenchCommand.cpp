/*
 * Answers `bench` with its usage text or a single failure line; the arguments are not read.
 */
#include "host/commands/BenchCommand.h"

#include "host/Console.h"

namespace lumor {

const char* BenchCommand::Help()
{
    return "usage: lumor bench [--frames N] [--quick]\n";
}

int BenchCommand::Run(const std::vector<std::string>&)
{
    return Console::Fail("bench is not ready");
}

}  // namespace lumor
