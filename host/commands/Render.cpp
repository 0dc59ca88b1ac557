/*
 * Sorts a render's command line into one of two paths: a folder or list of songs goes to
 * RenderSongs(), a single song or the demo tune to RunRender(). RenderRequest reads its own
 * options, and the code here adds the plug-in's path and decides the order of the checks. On the
 * single path the song is opened before the render begins, so a start past its end is still
 * reported as a usage error.
 */
#include "host/app/Console.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"
#include "host/render/RenderPipeline.h"
#include "host/render/RenderRequest.h"
#include "host/render/RenderSong.h"

#include <optional>

namespace lumor {

// Several defaults given here, such as those of --crf, --preset and --jobs, are decided outside
// this function; a change there has to be repeated in this text.
const char* const kRenderHelp =
    "usage: lumor render [AUDIO] -o OUT [options]\n"
    "       lumor render FOLDER|LIST -o OUTDIR/ [--format EXT] [options]\n"
    "\n"
    "Renders the visualization of AUDIO (without it, the demo tune) offline. AUDIO\n"
    "'-' or /dev/stdin, or a FIFO, is read once into a hidden file in OUT's folder,\n"
    "removed afterwards.\n"
    "OUT ending in .mp4, .mkv, .webm or .mov is a video with the audio (AAC; Opus in\n"
    "WebM) and the song's title, artist and album. OUT ending in / or naming a folder\n"
    "receives OUT/frame-000001.png and onward. The same options give the same frames\n"
    "on every run.\n"
    "\n"
    "The songs of a FOLDER (and its subfolders) or of an M3U or PLS LIST are\n"
    "rendered one after another, each with every worker, to OUTDIR/NAME.mp4 (or\n"
    ".EXT); one that fails stops none of the others, the exit status is 1 if any\n"
    "failed, and a last line counts them.\n"
    "\n"
    "  -o, --output OUT       the video file or the folder of frames\n"
    "  --format EXT           the container of a folder's or a list's videos: mp4\n"
    "                         (default), mkv, webm or mov\n"
    "  --fps N                frames per second (default 60)\n"
    "  --size WxH             picture size (default: the size in your settings; your\n"
    "                         settings file is not changed)\n"
    "  --start S              where to start: seconds, m:ss or h:mm:ss; past the\n"
    "                         end of the audio, a usage error\n"
    "  --duration D           how long to render from --start, in the same forms;\n"
    "                         past the end, the render stops there with a warning\n"
    "  --frames N | A:B       the first N frames, or frames A to B-1 (0-based); a part\n"
    "                         gives exactly the frames of the whole render\n"
    "  --seed N               another start of the clock, for another colour pattern\n"
    "  --jobs N               worker processes drawing parts of the render at once\n"
    "                         (default: one a core, as many as the memory holds,\n"
    "                         and one a second of frames at most);\n"
    "                         the frames, and a video's packets, are the same\n"
    "                         whatever N is\n"
    "  --segment              a part of a video for 'lumor join': an .mkv of the video\n"
    "                         alone, of --frames A:B; parts that begin on a multiple\n"
    "                         of 4 seconds join into the video of one render\n"
    "  --crop                 only the picture between the black bands: renders at\n"
    "                         W x 2H and keeps the middle W x H\n"
    "  --codec NAME           h264 (default; vp9 in .webm), hevc, vp9 or av1, where\n"
    "                         this FFmpeg has them; .webm takes vp9 and av1, .mov\n"
    "                         h264 and hevc\n"
    "  --crf N                quality, lower is better (default: h264 20, hevc 24,\n"
    "                         vp9 31, av1 30)\n"
    "  --preset NAME          h264 and hevc speed, ultrafast to placebo (default\n"
    "                         veryfast)\n"
    "  --audio-bitrate RATE   audio bit rate in kbit/s, like 192k (default 192k)\n"
    "  --overlay              a title card: the track line in the top band for the\n"
    "                         first 4 seconds\n"
    "  -n, --no-clobber       refuse to write over an output that exists\n"
    "  --plugin PATH          the plug-in (default: Lumor.so beside lumor)\n"
    "  --quiet                no progress bar\n";

// Problems found up to the opening of the song come back as usage errors; from there on the exit
// code is that of RenderSongs() or RunRender().
int Render(Invocation& call)
{
    RenderRequest request;
    // The command has no options of its own beside the request's: Read() returns false for an
    // argument it does not know, and ReadOptions() reports it.
    if (std::optional<int> exit =
            call.ReadOptions([&](HostOptions& options) { return request.Read(options); }))
        return *exit;
    // Copied after the walk, because ReadOptions() fills in the default path at its end. The
    // render functions get only the request, not the call.
    request.pluginPath = call.PluginPath();
    // Tested before the two paths part, since both need somewhere to write.
    if (request.output.empty())
        return call.Usage("missing -o OUT");
    // Taken before Check() and the opening of a song, which here are applied to a request for one
    // song only.
    if (request.NamesSongs())
        return RenderSongs(request);
    // One string serves both steps: Check() leaves it empty when the options agree, and
    // RenderSong::Of() fills it when the song cannot be used.
    std::string line = request.Check();
    std::optional<RenderSong> song;
    if (line.empty())
        song = RenderSong::Of(request.audioPath, request.span, line);
    // Reached with no song in two cases: Check() objected, so none was opened, or opening failed.
    // Either way `line` holds the reason.
    if (!song)
        return call.Usage(line);
    // The song is moved on, so `song` must not be used after this.
    return RunRender(request, std::move(*song));
}

}  // namespace lumor
