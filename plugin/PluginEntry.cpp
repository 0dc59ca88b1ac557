#include "plugin/PluginEntry.h"

#include "core/Visualizer.h"
#include "field/SpectrumHistory.h"
#include "plugin/OutputWindow.h"
#include "plugin/PluginSettings.h"
#include "plugin/SettingsDialog.h"

#include <lumor/HostRequests.h>
#include <lumor/SettingsFile.h>
#include <lumor/Win.h>

#include <type_traits>

namespace {

// The description also names the settings file's section.
constexpr char kDescription[] = LUMOR_SETTINGS_SECTION;

ModuleRecord g_module = {
    kDescription,
    nullptr,
    nullptr,
    0,
    0,
    5,  // latencyMs
    5,  // delayMs
    1,  // one channel of spectrum
    0,  // no waveform
    {},
    {},
    &OnConfig,
    &OnInit,
    &OnRender,
    &OnQuit,
    nullptr,
};

PluginHeader g_header = {kPluginHeaderVersion, kDescription, &GetModule};

ModuleRecord* g_hostModule = nullptr;
EmbedRecord g_embed = {};

// The second half of a start, once the host has made the frame: the output window's
// class and window in the frame at the output size, the window handed to the host, the
// black memory surface for repaints, the frame shown, and last the Visualizer.
int32_t OpenOutput(ModuleRecord* module, HWND frame)
{
    if (!RegisterOutputClass(module))
        return 1;
    if (!CreateOutputWindow(module, frame))
        return 1;
    HWND window = GetOutputWindow();
    CorrectOutputSize(window, GetOutputWidth(), GetOutputHeight());
    SendHostRequest(reinterpret_cast<WPARAM>(window), kRequestOutputWindow);
    CreateMemorySurface();
    ShowWindow(frame, SW_SHOWNORMAL);
    StartVisualizer();
    return 0;
}

int32_t Init(ModuleRecord* module)
{
    LoadSettings(module);
    SetOutputSize(UsableWidth(Settings().ScreenX), UsableHeight(Settings().ScreenY));
    g_hostModule = module;
    g_embed.flags |= kEmbedFlags;
    // Whatever the host replies, the window style and device follow the setting alone.
    RequestFullScreen();
    int32_t x = GetRememberedX();
    int32_t y = GetRememberedY();
    g_embed.frameRect = RECT{x, y, x + GetOutputWidth(), y + GetOutputHeight()};

    LRESULT reply = SendHostRequest(0, kRequestFrameFunction);
    if (reply == 0) {
        MessageBoxA(module->parentWindow, "This plugin requires Winamp 5.0+", "blah", MB_OK);
        return 1;
    }
    auto makeFrame = reinterpret_cast<FrameWindowFunction>(reply);
    HWND frame = makeFrame(&g_embed);
    SetWindowTextA(g_embed.frameWindow, module->description);
    return OpenOutput(module, frame);
}

void Quit(ModuleRecord* module)
{
    StopVisualizer();
    SendHostRequest(0, kRequestOutputWindow);
    ReleaseMemorySurface();
    if (g_embed.frameWindow) {
        SetForegroundWindow(module->parentWindow);
        DestroyWindow(g_embed.frameWindow);
        // The host makes a new frame at the next start; the old handle must not be used.
        g_embed.frameWindow = nullptr;
        ForgetOutputWindow();
    }
    UnregisterOutputClass(module);
}

}  // namespace

extern "C" PluginHeader* winampVisGetHeader()
{
    return &g_header;
}
static_assert(std::is_same_v<decltype(&winampVisGetHeader), HeaderFunction>);

ModuleRecord* GetPluginModule()
{
    return &g_module;
}

ModuleRecord* GetModule(int32_t index)
{
    return index == 0 ? &g_module : nullptr;
}

ModuleRecord* GetHostModule()
{
    return g_hostModule;
}

EmbedRecord& GetEmbedRecord()
{
    return g_embed;
}

LRESULT SendHostRequest(WPARAM wParam, LPARAM request)
{
    if (!g_hostModule || !g_hostModule->parentWindow)
        return 0;
    return SendMessageA(g_hostModule->parentWindow, WM_USER, wParam, request);
}

void RequestFullScreen()
{
    if (SendHostRequest(0, kRequestVideoPlaying) > 1) {
        MessageBoxA(g_hostModule ? g_hostModule->parentWindow : nullptr,
                    "Can't go fullscreen while video is playing", "ROru", MB_OK);
        return;
    }
    SendHostRequest(1, kRequestFullScreen);
}

// No exception may reach the host: each callback ends at its own boundary.
int32_t OnConfig(ModuleRecord* module)
{
    try {
        return static_cast<int32_t>(DialogBoxParamA(module->moduleInstance,
                                                    MAKEINTRESOURCEA(kSettingsDialogId),
                                                    module->parentWindow, &SettingsDialogProc, 0));
    } catch (...) {
        return -1;
    }
}

int32_t OnInit(ModuleRecord* module)
{
    try {
        return Init(module);
    } catch (...) {
        StopVisualizer();
        return 1;
    }
}

int32_t OnRender(ModuleRecord* module)
{
    try {
        Visualizer* visualizer = TheVisualizer();
        if (!visualizer)
            return 0;
        if (SpectrumHistory* history = visualizer->GetSpectrumHistory())
            history->AddFrame(module->spectrumData[0]);
        visualizer->Update();
        visualizer->Render();
    } catch (...) {
        // A frame that failed is dropped; the next one tries again.
    }
    return 0;
}

void OnQuit(ModuleRecord* module)
{
    try {
        Quit(module);
    } catch (...) {
    }
}

void ResetPluginEntryState()
{
    g_hostModule = nullptr;
    g_embed = EmbedRecord{};
}
