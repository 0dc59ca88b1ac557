/*
 * Turns the command line of a render into a RenderRequest, judges it, and writes it back as
 * arguments for a worker. Read takes one option at a time and mostly just stores it, because a
 * rule that joins two options cannot be judged until all of them are in. Check then applies those
 * rules and fills in what follows from the output's name: video or frames, the container and the
 * default codec. WorkerArgs reads toVideo and the codec, so it needs a request that has passed
 * Check.
 */
#include "host/render/RenderRequest.h"

#include "host/app/HostOptions.h"
#include "host/playlist/PlaylistFiles.h"
#include "host/video/VideoJoiner.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// A video by its extension; PNG frames only where the path says "folder", so a typo
// in an extension never turns into a folder of frames.
bool ChooseOutput(const std::string& output, bool& toVideo, VideoContainer& container,
                  std::string& error)
{
    // The order of the tests decides: a trailing slash wins over an extension, so "out.mp4/" is a
    // folder of frames. The output must not be empty here, since back() needs a last character.
    toVideo = false;
    if (output.back() == '/')
        return true;
    if (VideoFormat::ContainerOf(output, container)) {
        toVideo = true;
        return true;
    }
    // With an error_code the lookup does not throw; a path that is missing or cannot be read
    // counts as no folder and ends in the error below. A folder that does not exist yet therefore
    // needs its slash.
    std::error_code ec;
    if (fs::is_directory(output, ec))
        return true;
    error = "cannot tell what to write to " + output +
            ": a video ends in .mp4, .mkv, .webm or .mov, and a folder of PNG frames in /";
    return false;
}

// The options that only a video takes.
bool ReadVideoOption(HostOptions& options, RenderRequest& request)
{
    VideoFormat& format = request.format;
    if (options.Is("--codec")) {
        std::string name;
        // The name is parsed only if a value was read, so a missing value is not also reported as
        // an unknown codec.
        if (options.Value(name) && !VideoFormat::ParseCodec(name, format.codec))
            options.Fail("--codec: '" + name + "' is not one of h264, hevc, vp9, av1");
        request.codecGiven = true;
    } else if (options.Is("--crf")) {
        options.IntValue(0, 63, format.crf);
    } else if (options.Is("--preset")) {
        options.Value(format.preset);
    } else if (options.Is("--audio-bitrate")) {
        std::string text;
        if (options.Value(text) && !VideoFormat::ParseKbps(text, format.audioKbps))
            options.Fail("--audio-bitrate: '" + text + "' is not a rate in kbit/s like 192k");
    } else {
        // Leaves before formatOptions is set, so an option that belongs to someone else does not
        // mark the request as having video options.
        return false;
    }
    request.formatOptions = true;
    return true;
}

}  // namespace

bool RenderRequest::Read(HostOptions& options)
{
    if (options.Is("--output", "-o")) {
        options.Value(output);
    } else if (options.Is("--format")) {
        // ContainerOf looks at a file name's extension, so "mp4" is handed over as ".mp4".
        if (options.Value(formatName) &&
            !VideoFormat::ContainerOf("." + formatName, format.container))
            options.Fail("--format: '" + formatName + "' is not one of mp4, mkv, webm, mov");
    } else if (span.Read(options) || ReadVideoOption(options, *this)) {
    } else if (options.Is("--size")) {
        options.SizeValue(size);
    } else if (options.Is("--seed")) {
        // The range is that of 32 unsigned bits, held in 64 so that -1 can go on meaning that no
        // seed was given; WorkerArgs tests for that.
        options.IntValue(0, int64_t{0xFFFFFFFF}, seed);
    } else if (options.Is("--no-clobber", "-n")) {
        noClobber = true;
    } else if (options.Is("--quiet", "-q")) {
        quiet = true;
    } else if (options.Is("--jobs", "-j")) {
        int value = 0;
        // Set only from a good value, so an empty jobs still means that the user named no number.
        if (options.IntValue(1, 256, value))
            jobs = value;
    } else if (options.Is("--crop")) {
        crop = true;
    } else if (options.Is("--overlay")) {
        overlay = true;
    } else if (options.Is("--segment")) {
        segment = true;
    } else if (options.IsOptionLike()) {
        // Tested before the song is taken, so an unknown option goes back to the caller instead of
        // being read as a file name.
        return false;
    } else if (audioPath.empty()) {
        audioPath = options.Take();
    } else {
        options.Fail("only one audio file can be rendered, got " + options.Peek());
    }
    return true;
}

bool RenderRequest::NamesSongs() const
{
    // The demo tune's empty path names no songs, and a failed lookup counts as no folder rather
    // than throwing.
    std::error_code ec;
    return !audioPath.empty() && (fs::is_directory(audioPath, ec) || IsPlaylistFile(audioPath));
}

std::string RenderRequest::Check()
{
    if (!formatName.empty())
        return "--format is for a folder or a list of songs; a video's extension names its "
               "container";
    // One string carries the error of both steps: the output is looked at only when the span is in
    // order, so the first complaint is the one returned.
    std::string why = span.Check();
    if (!why.empty() || !ChooseOutput(output, toVideo, format.container, why))
        return why;
    // WebM holds no H.264: without --codec it gets the codec it is made for.
    if (!codecGiven)
        format.codec = VideoFormat::DefaultCodec(format.container);
    if (!toVideo && formatOptions)
        return "--codec, --crf, --preset and --audio-bitrate are for a video, not for PNG frames";
    if (segment && !toVideo)
        return "--segment is for a part of a video; for PNG frames --frames alone gives a part";
    if (segment && format.container != VideoJoiner::kSegmentContainer)
        return std::string("a segment is written as .") +
               VideoFormat::Extension(VideoJoiner::kSegmentContainer) + ", not as " +
               fs::path(output).extension().string();
    // Comes after the default codec is filled in, so the codec judged is the one that will be
    // used.
    if (toVideo && !(why = format.Check()).empty())
        return why;
    // A width of 0 means the size comes from the settings, which are not read here, so only a size
    // given as an option is judged: 801x600 is refused, 800x600 passes.
    if (toVideo && size.width > 0 && (size.width % 2 || size.height % 2))
        return "a video needs an even width and height, got " + std::to_string(size.width) + "x" +
               std::to_string(size.height);
    return {};
}

std::vector<std::string> WorkerArgs(const RenderRequest& request, const RenderPart& part)
{
    std::vector<std::string> args = {"render"};
    // Without a path the worker gets no song argument, which Read leaves as the demo tune.
    if (!request.audioPath.empty())
        args.push_back(request.audioPath);
    args.insert(args.end(), {"-o", part.output, "--frames", RangeText(part.frames), "--fps",
                             std::to_string(request.span.fps), "--plugin", request.pluginPath,
                             "--jobs", "1", "--quiet"});
    // Here and below, a value still at its "not given" mark (width 0, seed -1, a negative crf, an
    // empty preset) is left out, so the worker meets the same default as its parent.
    if (request.size.width > 0)
        args.insert(args.end(), {"--size", std::to_string(request.size.width) + "x" +
                                               std::to_string(request.size.height)});
    if (request.seed >= 0)
        args.insert(args.end(), {"--seed", std::to_string(request.seed)});
    if (request.crop)
        args.push_back("--crop");
    if (request.overlay)
        args.push_back("--overlay");
    if (request.toVideo) {
        const VideoFormat& format = request.format;
        // The codec is passed even if the user named none, so the worker need not choose one.
        args.insert(args.end(), {"--segment", "--codec", VideoFormat::CodecName(format.codec)});
        if (format.crf >= 0)
            args.insert(args.end(), {"--crf", std::to_string(format.crf)});
        if (!format.preset.empty())
            args.insert(args.end(), {"--preset", format.preset});
    }
    return args;
}

}  // namespace lumor
