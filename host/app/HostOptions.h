// Command-line reading shared by the commands: one cursor over the arguments and the
// value parsers, each giving a message fit for the one error line.
#pragma once

#include "host/app/FrameRange.h"
#include "host/app/FrameSize.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumor {

class HostOptions {
public:
    HostOptions(std::vector<std::string> args);

    bool Done() const { return next_ >= args_.size(); }
    // The index of the current argument; with Args(), what an option took.
    size_t Position() const { return next_; }
    const std::vector<std::string>& Args() const { return args_; }
    // The current argument, without taking it.
    const std::string& Peek() const;
    // Takes the current argument.
    std::string Take();
    // True when the current argument is `--name` or `--name=value` (also `-x` aliases);
    // takes it. The value, when there is one, is then read with Value().
    bool Is(std::string_view name, std::string_view alias = {});
    // The value of the option just matched by Is(): the text after '=' or the next
    // argument. False (and an error) when it is missing.
    bool Value(std::string& value);
    bool IsOptionLike() const;  // the current argument starts with '-' (and is not "-")

    // The first error met, as one line without the program name.
    const std::string& Error() const { return error_; }
    bool Failed() const { return !error_.empty(); }
    void Fail(std::string message);

    // Value readers: they fail with a message naming the option on bad text.
    bool IntValue(int64_t min, int64_t max, int64_t& out);
    bool IntValue(int min, int max, int& out);
    bool SecondsValue(double& out);                   // non-negative, "12", "1.5" or "1:05.5"
    bool SizeValue(FrameSize& out);                   // "WxH", 16 to kMaxOutputSize each
    bool RangeValue(FrameRange& out, bool& isRange);  // "N" or "A:B"

private:
    std::vector<std::string> args_;
    size_t next_ = 0;
    std::string option_;       // the option matched last, for messages
    std::string inlineValue_;  // text after '=' of the option matched last
    bool hasInlineValue_ = false;
    std::string error_;
};

// Parsers behind the readers, for tests and for other callers.
bool ParseInteger(std::string_view text, int64_t& out);
bool ParseSeconds(std::string_view text, double& out);
bool ParseFrameSize(std::string_view text, FrameSize& out);
// "N" gives [0, N) with isRange false; "A:B" gives [A, B) with isRange true; B > A.
bool ParseFrameRange(std::string_view text, FrameRange& out, bool& isRange);

}  // namespace lumor
