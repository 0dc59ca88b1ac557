/*
 * Makes the built-in tune and either plays it in a window or renders it to a video with a contact
 * sheet beside it. Both ways share the option checks and then part: the window goes through a
 * playlist and the visualization loop and writes neither demo file, while the render goes through
 * one request and one song, with the sheet attached as an extra sink. Each step that fails returns
 * its exit code before the next begins.
 */
#include "host/app/Console.h"
#include "host/app/HostOptions.h"
#include "host/render/ContactSheetSink.h"
#include "host/render/RenderPipeline.h"
#include "host/app/OutputFolder.h"
#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/playlist/Playlist.h"
#include "host/app/ShownText.h"
#include "host/play/VisualizationLoop.h"
#include "host/audio/SampleStream.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"
#include "host/media/Ffmpeg.h"

#include <lumor/WinHooks.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// Used for the video's rate, the sheet's frame count and the sheet's times, which have to agree.
// At this rate the default 20 s come to 1200 frames.
constexpr int kFps = 60;

}  // namespace

const char* const kDemoHelp =
    "usage: lumor demo [-o DIR] [--window] [--duration S] [--quiet] [--plugin PATH]\n"
    "\n"
    "Synthesizes the built-in demo tune and renders it to DIR/demo.mp4, with\n"
    "DIR/demo.png, a contact sheet of twelve frames and their times.\n"
    "\n"
    "  -o, --output DIR   where the two files go (default: out)\n"
    "  --window           play the tune in a window instead (needs a display)\n"
    "  --duration S       length of the tune in seconds (default 20)\n"
    "  --plugin PATH      the plug-in (default: Lumor.so beside lumor)\n"
    "  --quiet            no progress bar\n";

int Demo(Invocation& call)
{
    std::string dir = "out";
    bool window = false;
    bool quiet = false;
    double seconds = 20.0;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (options.Is("--output", "-o"))
                options.Value(dir);
            else if (options.Is("--window", "-w"))
                window = true;
            else if (options.Is("--duration"))
                options.SecondsValue(seconds);
            else if (options.Is("--quiet", "-q"))
                quiet = true;
            else
                return false;
            return true;
        }))
        return *exit;
    // Both ends are allowed: 1 and 600 pass, 0.5 and 601 are refused. The check stands before the
    // branch, so it limits the window's tune as well.
    if (seconds < 1.0 || seconds > 600.0)
        return call.Usage("--duration must be from 1 to 600 seconds");
    if (dir.empty())
        return call.Usage("-o needs a folder");

    std::string error;
    if (window) {
        if (!HasDisplay())
            return Fail("--window needs a display (DISPLAY or WAYLAND_DISPLAY)");
        PrivatePlugin privateCopy;
        PluginHost host;
        if (!LoadPrivatePlugin(call.PluginPath(), {}, {}, privateCopy, host, error))
            return Fail(error);
        Playlist playlist;
        std::shared_ptr<SampleStream> tune = RenderSong::Tune(seconds).Open(error);
        playlist.AddStream(std::move(tune), "demo tune");
        HoldBackForPlayWorkers(playlist, privateCopy);
        if (!playlist.Start(error))
            return Fail(error);
        // Reached only once the playlist has started. The folder and --quiet play no part on this
        // path.
        return RunVisualization(host, playlist, privateCopy);
    }

    // The video and the sheet are FFmpeg's to encode: without it, fail before the first frame.
    if (!StartFfmpeg(error))
        return Fail(error);
    // Prepared after FFmpeg is found, so a machine without it fails before the folder is touched.
    OutputFolder folder;
    if (!folder.Prepare(dir, error))
        return Fail(error);
    RenderRequest request;
    request.output = (fs::path(dir) / "demo.mp4").string();
    request.pluginPath = call.PluginPath();
    request.span.fps = kFps;
    request.quiet = quiet;
    // An empty line means the request can be run; any other text is the complaint, shown as a
    // usage error.
    if (const std::string line = request.Check(); !line.empty())
        return call.Usage(line);
    RenderSong song = RenderSong::Tune(seconds);
    const std::string sheetPath = (fs::path(dir) / "demo.png").string();
    // The frame count is taken from the song here because the next call moves the song away. The
    // render gets only a pointer to the sheet, which therefore has to live until that call
    // returns.
    ContactSheetSink sheet(sheetPath, {0, song.TotalFrames(kFps)}, kFps);
    if (const int exit = RunRender(request, std::move(song), {&sheet}); exit != kExitOk)
        return exit;
    // Printed under --quiet too, since that flag goes only into the request.
    Print("wrote " + Shown(request.output) + " and " + Shown(sheetPath) + "\n");
    return kExitOk;
}

}  // namespace lumor
