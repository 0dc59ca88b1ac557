/*
 * Checks that a command's outcome becomes an exit code, with one line on stderr when it throws,
 * and that system error numbers are worded in lower case.
 */
#include "host/app/Console.h"
#include "host/app/OutputFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace lumor {

// Whatever a command throws becomes one line and exit 1, never an abort.
TEST(GuardCommand, TurnsAnEscapingExceptionIntoOneLine)
{
    struct Case {
        const char* name;
        std::function<int()> command;
        const char* line;
    } cases[] = {
        {"out of memory", []() -> int { throw std::bad_alloc(); }, "lumor: out of memory\n"},
        {"a library's error", []() -> int { throw std::runtime_error("bad state"); },
         "lumor: unexpected error: bad state\n"},
        {"anything else", []() -> int { throw 7; }, "lumor: unexpected error\n"},
    };
    // std::bad_alloc is a std::exception too, so its own wording shows it is told apart from the
    // general case.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int code = GuardCommand(c.command);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_EQ(code, kExitFailure) << c.name;
    }
    // A returned code passes through as it is.
    EXPECT_EQ(GuardCommand([] { return kExitUsage; }), kExitUsage);
}

TEST(ErrorText, SaysWhatTheSystemSaysInTheHostsCase)
{
    // The C library's own text begins with a capital, as in "Read-only file system".
    EXPECT_EQ(ErrorText(EROFS), "read-only file system");
    EXPECT_EQ(ErrorText(EACCES), "permission denied");
    EXPECT_EQ(ErrorText(EIO), "input/output error");
}

}  // namespace lumor
