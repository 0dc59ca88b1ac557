/*
 * Turns the outcome of a command into one line of text and an exit code. Fail, Warn and Usage hand
 * their line to the installed report if there is one and otherwise write it, escaped, to standard
 * error. GuardCommand wraps a whole command and sends escaped exceptions through Fail; an
 * interrupt takes precedence over other results.
 */
#include "host/app/Console.h"

#include "host/app/Interruption.h"
#include "host/app/ShownText.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace lumor {
namespace {

ConsoleReport& Report()
{
    static ConsoleReport report;
    return report;
}

}  // namespace

void SetConsoleReport(ConsoleReport report)
{
    Report() = std::move(report);
}

int Fail(const std::string& line)
{
    // Whatever failed after a signal failed because of it.
    if (Interrupted())
        return ReportInterrupt();
    if (Report()) {
        Report()(true, line);
        return kExitFailure;
    }
    // Flushed first so that earlier output appears before the error when both streams go to the
    // same place.
    std::fflush(stdout);
    // A line may carry a name or a tag; nothing in it may act on the terminal.
    std::fprintf(stderr, "lumor: %s\n", Escaped(line).c_str());
    return kExitFailure;
}

void Warn(const std::string& line)
{
    if (Report())
        return Report()(false, line);
    std::fflush(stdout);
    std::fprintf(stderr, "lumor: warning: %s\n", Escaped(line).c_str());
}

int Usage(const std::string& command, const std::string& line)
{
    // The report gets the line unescaped and without the hint about --help.
    if (Report()) {
        Report()(true, "lumor " + command + ": " + line);
        return kExitUsage;
    }
    std::fflush(stdout);
    const std::string shown = Escaped(line);
    if (command.empty())
        std::fprintf(stderr, "lumor: %s (see 'lumor --help')\n", shown.c_str());
    else
        std::fprintf(stderr, "lumor %s: %s (see 'lumor %s --help')\n", command.c_str(),
                     shown.c_str(), command.c_str());
    return kExitUsage;
}

void Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
}

int GuardCommand(const std::function<int()>& command)
{
    int code = kExitFailure;
    try {
        code = command();
    } catch (const std::bad_alloc&) {
        code = Fail("out of memory");
    } catch (const std::exception& e) {
        code = Fail(std::string("unexpected error: ") + e.what());
    } catch (...) {
        code = Fail("unexpected error");
    }
    // Asked last, so even a command that returned success gives the signal's code.
    return Interrupted() ? ReportInterrupt() : code;
}

}  // namespace lumor
