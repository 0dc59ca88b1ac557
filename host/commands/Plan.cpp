/*
 * Turns a plan's command line into a checked span of the render and one way of dividing it, then
 * leaves the splitting and printing to PrintPlan(). The optional values stay empty until their
 * option has been read in full, which is how the later checks know what was given. RenderRange
 * reads and checks the options of the span, so the code here adds just its own.
 */
#include "host/app/Console.h"
#include "host/render/RenderPlan.h"
#include "host/render/RenderRange.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

#include <optional>
#include <string>
#include <vector>

namespace lumor {
namespace {

// The largest count --parts accepts; a larger one fails while the options are read.
constexpr int64_t kMostParts = 100000;

}  // namespace

const char* const kPlanHelp =
    "usage: lumor plan [AUDIO] (--parts N | --seconds S) [options]\n"
    "\n"
    "Splits a render of AUDIO (without it, the demo tune) into parts that separate\n"
    "processes or machines can render with 'lumor render --frames A:B --segment' and\n"
    "'lumor join' puts together. Every frame is in exactly one part, and every part but\n"
    "the first begins on a 4-second run of the video, counted from the first frame, so\n"
    "the joined video decodes to the frames of a single render.\n"
    "\n"
    "Prints one line a part: its index from 0, its frames as --frames takes them, and\n"
    "its start and end in seconds, separated by spaces:\n"
    "    0 0:240 0.000 4.000\n"
    "\n"
    "  --parts N              N parts of about equal length (fewer when the render has\n"
    "                         fewer runs)\n"
    "  --seconds S            parts of S seconds, taken to whole runs (at least one);\n"
    "                         the last part is the rest\n"
    "  --fps N                frames per second (default 60), as for render\n"
    "  --start S              where the render starts (also m:ss, h:mm:ss), as for\n"
    "  --duration D           seconds from --start, as for render\n"
    "  --frames N | A:B       the first N frames, or frames A to B-1, as for render\n"
    "  --json                 the same as one JSON object: fps, frames, run_frames and\n"
    "                         parts, each with index, frames, its first frame and the\n"
    "                         end (the frame after its last), start_seconds and\n"
    "                         end_seconds\n";

int Plan(Invocation& call)
{
    std::string audioPath;
    RenderRange span;
    std::optional<int64_t> parts;
    std::optional<double> seconds;
    bool json = false;
    std::optional<int> exit = call.ReadOptions([&](HostOptions& options) {
        // Read() has already taken the argument when it returns true, so this branch has nothing
        // left to do but keep the others from being tried.
        if (span.Read(options)) {
        } else if (options.Is("--parts")) {
            int64_t count = 0;
            // Stored only after the number is accepted, so `parts` never holds the 0 that `count`
            // starts from.
            if (options.IntValue(1, kMostParts, count))
                parts = count;
        } else if (options.Is("--seconds")) {
            double value = 0;
            if (options.SecondsValue(value))
                seconds = value;
        } else if (options.Is("--json")) {
            json = true;
        } else if (options.IsOptionLike()) {
            return false;
        } else if (audioPath.empty()) {
            // The first bare argument is the song, and an empty path stands for the demo tune. A
            // second bare argument fails below and is named in the message.
            audioPath = options.Take();
        } else {
            options.Fail("only one audio file can be planned, got " + options.Peek());
        }
        return true;
    });
    if (exit)
        return *exit;
    // Equal means both or neither was given: `--parts 4 --seconds 8` stops here, and so does a
    // line with neither; one alone goes on.
    if (parts.has_value() == seconds.has_value())
        return call.Usage("give one of --parts N and --seconds S");
    // A length of 0 is refused here, not rounded up to one run.
    if (seconds && *seconds <= 0)
        return call.Usage("--seconds must be more than 0");
    // Check() returns an empty string for a usable span, otherwise the line to print.
    std::string error = span.Check();
    if (!error.empty())
        return call.Usage(error);
    return PrintPlan(audioPath, span, parts, seconds, json);
}

}  // namespace lumor
