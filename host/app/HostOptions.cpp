/*
 * Reads command-line arguments through one cursor, next_, that moves forward only. Is matches and
 * takes an option, leaving its name and any text after '=' in the object; a value reader called
 * next uses these, or takes the following argument. The readers pass the text to the free parsers
 * and turn a refusal into a message through Fail. Errors do not throw: they stay in error_ for the
 * caller to check.
 */
#include "host/app/HostOptions.h"

#include <lumor/SettingsFile.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace lumor {

HostOptions::HostOptions(std::vector<std::string> args) : args_(std::move(args)) {}

const std::string& HostOptions::Peek() const
{
    // Static, so the returned reference stays valid past the end of the arguments.
    static const std::string empty;
    return Done() ? empty : args_[next_];
}

std::string HostOptions::Take()
{
    return Done() ? std::string() : args_[next_++];
}

bool HostOptions::IsOptionLike() const
{
    const std::string& arg = Peek();
    // A lone "-" is too short to count, but a negative number such as "-5" does count as an
    // option.
    return arg.size() > 1 && arg[0] == '-';
}

bool HostOptions::Is(std::string_view name, std::string_view alias)
{
    if (Done())
        return false;
    std::string_view arg = args_[next_];
    for (std::string_view candidate : {name, alias}) {
        if (candidate.empty() || arg.substr(0, candidate.size()) != candidate)
            continue;
        std::string_view rest = arg.substr(candidate.size());
        // The name must be followed by nothing or by '=': "--size=16x16" matches "--size", while
        // "--sizes" does not.
        if (!rest.empty() && rest[0] != '=')
            continue;
        option_ = std::string(candidate);
        hasInlineValue_ = !rest.empty();
        // "--size=" has an inline value that is empty, so Value gives "" and does not take the
        // next argument.
        inlineValue_ = hasInlineValue_ ? std::string(rest.substr(1)) : std::string();
        ++next_;
        return true;
    }
    return false;
}

bool HostOptions::Value(std::string& value)
{
    if (hasInlineValue_) {
        value = inlineValue_;
        // The inline text is handed out once; a further Value call for the same option takes the
        // next argument.
        hasInlineValue_ = false;
        return true;
    }
    if (Done()) {
        Fail(option_ + " needs a value");
        return false;
    }
    value = args_[next_++];
    return true;
}

void HostOptions::Fail(std::string message)
{
    // Later errors are often the result of the first, so the first is kept.
    if (error_.empty())
        error_ = std::move(message);
}

bool HostOptions::IntValue(int64_t min, int64_t max, int64_t& out)
{
    std::string text;
    if (!Value(text))
        return false;
    // Parsed into a local, so `out` changes only when the number is also in range.
    int64_t value = 0;
    if (!ParseInteger(text, value) || value < min || value > max) {
        Fail(option_ + ": '" + text + "' is not a whole number from " + std::to_string(min) +
             " to " + std::to_string(max));
        return false;
    }
    out = value;
    return true;
}

bool HostOptions::IntValue(int min, int max, int& out)
{
    int64_t value = 0;
    if (!IntValue(int64_t{min}, int64_t{max}, value))
        return false;
    // Cannot overflow, since min and max are themselves ints.
    out = static_cast<int>(value);
    return true;
}

bool HostOptions::SecondsValue(double& out)
{
    std::string text;
    if (!Value(text))
        return false;
    if (!ParseSeconds(text, out)) {
        Fail(option_ + ": '" + text +
             "' is not a time (seconds like 12 or 1.5, m:ss like 1:05, or h:mm:ss)");
        return false;
    }
    return true;
}

bool HostOptions::SizeValue(FrameSize& out)
{
    std::string text;
    if (!Value(text))
        return false;
    if (!ParseFrameSize(text, out)) {
        Fail(option_ + ": '" + text + "' is not a size WIDTHxHEIGHT from 16x16 to 8192x8192");
        return false;
    }
    return true;
}

bool HostOptions::RangeValue(FrameRange& out, bool& isRange)
{
    std::string text;
    if (!Value(text))
        return false;
    if (!ParseFrameRange(text, out, isRange)) {
        Fail(option_ + ": '" + text + "' is not a frame count N or a range A:B with A < B");
        return false;
    }
    return true;
}

// The whole text must be a decimal number: from_chars takes a leading '-' but no '+' and no
// spaces, and "12x" is refused because it stops before the end. In that last case `out` has
// already been written.
bool ParseInteger(std::string_view text, int64_t& out)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool ParseSeconds(std::string_view text, double& out)
{
    // "S", "M:SS" or "H:MM:SS", each with a fraction of a second; the minutes and seconds
    // after a colon stay below 60.
    double whole = 0;
    int colons = 0;
    for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':')) {
        int64_t part = 0;
        // Only the middle part of H:MM:SS is held below 60 here. The first part is free, so
        // "90:00" is 90 minutes.
        if (++colons > 2 || !ParseInteger(text.substr(0, colon), part) || part < 0 ||
            text[0] == '+' || (colons == 2 && part >= 60))
            return false;
        // For "1:02:03.5" whole goes from 0 to 1 to 62, and the result is 62 * 60 + 3.5 = 3723.5.
        whole = whole * 60 + static_cast<double>(part);
        text = text.substr(colon + 1);
    }
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    double seconds = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: "1e3" stops at the e and is refused. "inf" and "nan" do
    // parse, hence the isfinite test.
    auto [ptr, ec] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || !std::isfinite(seconds))
        return false;
    // "75" alone is 75 seconds, but "1:75" is refused.
    if (colons > 0 && seconds >= 60)
        return false;
    out = whole * 60 + seconds;
    return out < 1e7;
}

bool ParseFrameSize(std::string_view text, FrameSize& out)
{
    // Splits at the first x; a second one, as in "640x480x2", stays in the height and makes
    // ParseInteger refuse it.
    size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        return false;
    int64_t width = 0;
    int64_t height = 0;
    if (!ParseInteger(text.substr(0, x), width) || !ParseInteger(text.substr(x + 1), height))
        return false;
    if (width < 16 || height < 16 || width > kMaxOutputSize || height > kMaxOutputSize)
        return false;
    out = {static_cast<int>(width), static_cast<int>(height)};
    return true;
}

bool ParseFrameRange(std::string_view text, FrameRange& out, bool& isRange)
{
    // Beyond this a render would run for days; the bound also keeps the arithmetic exact.
    constexpr int64_t kMaxFrame = int64_t{1} << 31;
    size_t colon = text.find(':');
    int64_t first = 0;
    int64_t last = 0;
    if (colon == std::string_view::npos) {
        if (!ParseInteger(text, last) || last < 1 || last > kMaxFrame)
            return false;
        isRange = false;
    } else {
        if (!ParseInteger(text.substr(0, colon), first) ||
            !ParseInteger(text.substr(colon + 1), last))
            return false;
        // An empty range such as "5:5" is refused; "5:6" is the single frame 5.
        if (first < 0 || last <= first || last > kMaxFrame)
            return false;
        isRange = true;
    }
    // A plain count starts at 0: "100" gives [0, 100).
    out = {first, last};
    return true;
}

}  // namespace lumor
