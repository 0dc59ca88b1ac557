#include "host/VisualizationLoop.h"

#include "host/Console.h"
#include "host/Interruption.h"
#include "host/PluginHost.h"

#include <chrono>
#include <thread>

namespace lumor {

int RunVisualization(PluginHost& host, SoundSource& source)
{
    host.SetListener({[&](int key) { source.OnKey(key); },
                      [&](const std::string& path) { source.OnDrop(path); }});
    if (!host.Init()) {
        host.Quit();
        host.SetListener({});
        return Fail("the plug-in could not open its window");
    }
    uint8_t spectrum[kSpectrumBands];
    std::string title;
    auto frame = [&] {
        source.Spectrum(spectrum);
        host.Render(spectrum);
        std::string now = "Lumor \u2014 " + source.Title();
        if (now != title) {
            host.SetTitle(now);
            title = now;
        }
    };
    // Without vsync (no display, or a driver that ignores it) the loop would spin.
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    while (!Interrupted() && host.PumpMessages() && !source.Finished()) {
        if (host.TakeConfigRequest()) {
            // The dialog is modal; the picture keeps moving under it. A quit message
            // ends the dialog and then this loop.
            host.Config([&] {
                frame();
                if (Interrupted())
                    PostQuitMessage(0);
            });
            title.clear();
            continue;
        }
        frame();
        next += period;
        auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else if (now - next > period * 4)
            next = now;  // far behind (a slow frame, a dialog): do not race to catch up
    }
    host.Quit();
    host.SetListener({});
    return kExitOk;
}

}  // namespace lumor
