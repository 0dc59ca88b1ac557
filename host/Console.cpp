/*
 * Writes output and one-line errors through C stdio; the error functions also return the exit
 * code.
 */
#include "host/Console.h"

#include <cstdio>

namespace lumor {

int Fail(const std::string& line)
{
    // Pushes out buffered output first, so the error follows it where both streams share a
    // destination.
    std::fflush(stdout);
    std::fprintf(stderr, "lumor: %s\n", line.c_str());
    return kExitFailure;
}

int Usage(const std::string& command, const std::string& line)
{
    std::fflush(stdout);
    // An empty command points to the general help.
    if (command.empty())
        std::fprintf(stderr, "lumor: %s (see 'lumor --help')\n", line.c_str());
    else
        std::fprintf(stderr, "lumor %s: %s (see 'lumor %s --help')\n", command.c_str(),
                     line.c_str(), command.c_str());
    return kExitUsage;
}

void Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
}

}  // namespace lumor
