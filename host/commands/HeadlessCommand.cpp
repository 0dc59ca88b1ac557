/*
 * Drives the plug-in through load, start, a number of frames and stop, with no display and made-up
 * sound. The clock is moved by hand, one step before each frame, so the times the plug-in sees
 * depend on the frame number and not on the machine's speed. Success means that every requested
 * frame was drawn without the plug-in asking to end.
 */
#include "host/commands/HeadlessCommand.h"

#include "host/Console.h"
#include "host/HostOptions.h"
#include "host/OfflineRenderer.h"
#include "host/PluginHost.h"
#include "host/SyntheticSpectrum.h"

#include <lumor/GfxHooks.h>
#include <lumor/WinHooks.h>

namespace lumor {

const char* HeadlessCommand::Help()
{
    return "usage: lumor --headless --frames N [--plugin PATH]\n"
           "\n"
           "Loads the plug-in, starts it with no display, renders N frames of a synthetic\n"
           "spectrum on a hand-driven clock and stops it: a check that the plug-in works.\n"
           "\n"
           "  --frames N       frames to render (default 60)\n"
           "  --fps N          clock steps of 1000/N ms (default 60)\n"
           "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";
}

int HeadlessCommand::Run(const std::vector<std::string>& args)
{
    HostOptions options(args);
    int64_t frames = 60;
    int fps = 60;
    std::string pluginPath;
    while (!options.Done() && !options.Failed()) {
        if (options.Is("--help", "-h")) {
            Console::Print(Help());
            // Accepted without effect, since this command is already the one running; without this
            // branch it would be reported as unknown.
            return kExitOk;
        } else if (options.Is("--headless")) {
        } else if (options.Is("--frames")) {
            options.IntValue(1, int64_t{1} << 31, frames);
        } else if (options.Is("--fps")) {
            options.IntValue(1, 240, fps);
        } else if (options.Is("--plugin")) {
            options.Value(pluginPath);
        } else {
            options.Fail("unknown option " + options.Peek());
        }
    }
    if (options.Failed())
        return Console::Usage("", options.Error());
    if (pluginPath.empty())
        pluginPath = PluginHost::DefaultPluginPath();

    // Headless mode, the manual clock and the swap interval are set before the plug-in is loaded,
    // so that its code meets them from the start.
    lw::SetHeadless(true);
    lw::UseManualClock(OfflineRenderer::kClockStart);
    // No waiting for a screen refresh: frames follow each other as fast as they are drawn.
    lg::SetSwapInterval(0);
    PluginHost host;
    std::string error;
    if (!host.Load(pluginPath, error))
        return Console::Fail(error);
    // Quit is called even after a failed start, so that whatever Init had already set up can be
    // released.
    if (!host.Init()) {
        host.Quit();
        return Console::Fail("the plug-in could not open its window");
    }
    uint8_t spectrum[kSpectrumSize];
    int64_t frame = 0;
    for (; frame < frames; ++frame) {
        // The time comes from the frame number, not from adding a step to the last time, so
        // rounding does not add up. It must be set before Render, which draws for that moment.
        lw::SetClock(OfflineRenderer::FrameTime(OfflineRenderer::kClockStart, frame, fps));
        SyntheticSpectrum::Fill(frame, fps, spectrum);
        host.Render(spectrum);
        // Messages are handled after each frame; a false result ends the run early and leaves
        // `frame` at the frame just drawn.
        if (!host.PumpMessages())
            break;
    }
    host.Quit();
    // A full run ends with `frame` equal to `frames`. A break at index 9 of 60 reports 10 frames,
    // and a break on the very last frame still counts as an early end.
    if (frame < frames)
        return Console::Fail("the plug-in ended the visualization after " +
                             std::to_string(frame + 1) + " of " + std::to_string(frames) +
                             " frames");
    return kExitOk;
}

}  // namespace lumor
