/*
 * Checks the command line of a join and hands one JoinRequest to JoinSegments(), which does the
 * work and gives the exit code. Options write into the request as they are read; checks that need
 * the whole line, such as whether an output was named at all, come after. A bad line ends with a
 * usage message before JoinSegments() is called.
 */
#include "host/commands/Commands.h"
#include "host/app/HostOptions.h"
#include "host/commands/Invocation.h"
#include "host/render/SegmentJoin.h"
#include "host/video/VideoFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace lumor {

const char* const kJoinHelp =
    "usage: lumor join PART... -o OUT [--audio SONG] [--frames A:B] [options]\n"
    "\n"
    "Joins the video parts that 'lumor render --segment' wrote into one video,\n"
    "without encoding them again, and adds the sound of the song they were rendered\n"
    "from, from the first part's time, cut to the video's length, with the song's\n"
    "title, artist and album. The parts are taken in the order of their frames;\n"
    "together they must hold every frame of the song once, from the same song with\n"
    "the same settings, and each must hold the bytes it was written with.\n"
    "\n"
    "  -o, --output OUT       the video: .mp4, .mkv, .webm or .mov\n"
    "  --audio SONG           the song the parts were rendered from (default: the\n"
    "                         one they name, which must be unchanged, or the demo\n"
    "                         tune for parts rendered without AUDIO)\n"
    "  --frames A:B           the parts are of frames A to B-1 only, not all\n"
    "  --audio-bitrate RATE   audio bit rate in kbit/s, like 192k (default 192k)\n"
    "  -n, --no-clobber       refuse to write over an output that exists\n";

int Join(Invocation& call)
{
    JoinRequest request;
    // References into the request, so what is set through them is already in place for
    // JoinSegments().
    std::vector<std::string>& parts = request.parts;
    std::string& output = request.output;
    VideoFormat& format = request.format;
    std::optional<int> exit = call.ReadOptions([&](HostOptions& options) {
        if (options.Is("--output", "-o")) {
            options.Value(output);
        } else if (options.Is("--audio")) {
            options.Value(request.songPath);
        } else if (options.Is("--no-clobber", "-n")) {
            request.noClobber = true;
        } else if (options.Is("--frames")) {
            FrameRange range;
            bool isRange = false;
            if (options.RangeValue(range, isRange))
                request.whole = range;
        } else if (options.Is("--audio-bitrate")) {
            std::string text;
            // The rate is parsed only if a value was there, so a missing value is not also
            // reported as a bad rate.
            if (options.Value(text) && !VideoFormat::ParseKbps(text, format.audioKbps))
                options.Fail("--audio-bitrate: '" + text + "' is not a rate in kbit/s like 192k");
        } else if (options.IsOptionLike()) {
            // Left to ReadOptions(), which reports it as unknown; without this branch a mistyped
            // option would be taken for the name of a part.
            return false;
        } else {
            parts.push_back(options.Take());
        }
        return true;
    });
    if (exit)
        return *exit;
    if (parts.empty())
        return call.Usage("missing PART: the segments to join");
    if (output.empty())
        return call.Usage("missing -o OUT");
    // The ending of the output's name picks the container, which is stored in the request:
    // song.mp4 passes, song.avi stops here.
    if (!VideoFormat::ContainerOf(output, format.container))
        return call.Usage("cannot tell what to write to " + output +
                          ": a video ends in .mp4, .mkv, .webm or .mov");
    // Both ends are allowed: 32k and 512k pass, 600k is refused with "got 600k". Testing after the
    // walk covers the default rate as well.
    if (format.audioKbps < 32 || format.audioKbps > 512)
        return call.Usage("--audio-bitrate goes from 32k to 512k, got " +
                          std::to_string(format.audioKbps) + "k");
    return JoinSegments(request);
}

}  // namespace lumor
