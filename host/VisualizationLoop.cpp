#include "host/VisualizationLoop.h"

#include "host/Console.h"
#include "host/HostSettings.h"
#include "host/Interruption.h"
#include "host/PluginHost.h"
#include "host/PrivatePlugin.h"
#include "host/ShownText.h"
#include "host/screen/OnScreenDisplay.h"
#include "host/screen/OverlayPanels.h"

#include <lumor/Overlay.h>
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

#include <chrono>
#include <thread>

namespace lumor {
namespace {

// Short enough that the run still ends promptly after the last song.
constexpr std::chrono::milliseconds kHiddenPeriod{50};

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The overlay draws for this run only.
struct OverlayScope {
    explicit OverlayScope(lg::OverlayCallback callback) { lg::SetOverlay(std::move(callback)); }
    ~OverlayScope() { lg::SetOverlay({}); }
    OverlayScope(const OverlayScope&) = delete;
    OverlayScope& operator=(const OverlayScope&) = delete;
};

// The plug-in quits on Tab, Ctrl and Alt too when its settings say full screen.
bool FullScreenQuits(const PluginHost& host)
{
    const std::string settings = PrivatePlugin::UserSettingsPath(host.Path());
    return GetPrivateProfileIntA(PrivatePlugin::kSection, "FullScreen", 0, settings.c_str()) == 1;
}

// For the next run, when the window stood somewhere else than where it opened.
void KeepWindowPlace(const PluginHost& host, const std::optional<WindowPlace>& opened)
{
    const std::optional<WindowPlace>& now = host.KeptPlace();
    if (!now || (opened && now->x == opened->x && now->y == opened->y &&
                 now->width == opened->width && now->height == opened->height))
        return;
    std::string error;
    if (!SaveWindowPlace(*now, error))
        Fail(error);  // the run itself went well: its status stays
}

}  // namespace

int RunVisualization(PluginHost& host, SoundSource& source, FrameHook* hook)
{
    OnScreenDisplay screen(&SteadySeconds);
    if (TakeFirstStart())
        screen.ShowHelp(OnScreenDisplay::kFirstStartHelpSeconds);
    const std::vector<KeyHelpEntry> keys = KeysHelp(source.Transport().live, FullScreenQuits(host));
    OverlayScope overlay([&](UINT width, UINT height) {
        switch (screen.Visible()) {
        case OnScreenDisplay::Panel::kHelp: DrawKeysHelp(TopBand(width, height), keys); break;
        case OnScreenDisplay::Panel::kTrack: {
            const TransportState state = source.Transport();
            // A device's name is as hostile as a tag.
            DrawTrackPanel(TopBand(width, height), Escaped(source.TrackLine()), TimeText(state),
                           MarksText(state, screen.VolumeChanged()));
            break;
        }
        case OnScreenDisplay::Panel::kNone: break;
        }
    });
    host.SetListener({[&](int key) {
                          if (!screen.OnKey(key))
                              source.OnKey(key);
                      },
                      [&](const std::string& path) { source.OnDrop(path); },
                      [&](unsigned character) { screen.OnChar(character); }});
    const std::optional<WindowPlace> keptPlace = LoadWindowPlace();
    host.SetKeptPlace(keptPlace);
    if (!host.Init()) {
        host.Quit();
        host.SetListener({});
        return Fail("the plug-in could not open its window");
    }
    source.Begin();
    uint8_t spectrum[kSpectrumBands];
    std::string title;
    bool hookQuit = false;
    auto poll = [&] {
        if (hook && !hookQuit && !hook->OnFrame(host)) {
            hookQuit = true;
            PostQuitMessage(0);  // also ends the settings dialog, if it is open
        }
    };
    auto retitle = [&] {
        const std::string name = source.Title();
        std::string now = name.empty() ? "Lumor" : "Lumor \u2014 " + Escaped(name);
        if (now != title) {
            host.SetTitle(now);
            title = now;
        }
    };
    auto frame = [&] {
        poll();
        source.Spectrum(spectrum);
        screen.OnTransport(source.Transport());
        host.Render(spectrum);
        retitle();
    };
    // Without vsync (no display, or a driver that ignores it) the loop would spin.
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    while (!Interrupted() && !hookQuit && host.PumpMessages() && !source.Finished()) {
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
        if (!lw::IsOnScreen(host.OutputWindow())) {
            // Minimized or unmapped: nothing is drawn, and the loop wakes only to keep
            // the music going on, the title true and the keys answered.
            poll();
            retitle();
            std::this_thread::sleep_for(kHiddenPeriod);
            next = Clock::now();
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
    KeepWindowPlace(host, keptPlace);
    return kExitOk;
}

}  // namespace lumor
