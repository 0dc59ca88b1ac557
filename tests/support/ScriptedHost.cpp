/*
 * Runs the plug-in inside the test process by filling in its module record and calling the
 * function pointers the record holds. Requests come back as WM_USER messages sent to the host
 * window; HostProc logs them and replies, and one reply is the address of MakeFrameWindow, which
 * the plug-in can call for a window to draw in. Both are static callbacks, so they find the host
 * through g_current, which limits a process to one host at a time. A test constructs the host,
 * calls Init, then Render, and reads the logs; the destructor calls Quit if the test did not.
 */
#include "support/ScriptedHost.h"

#include "core/Visualizer.h"
#include "plugin/OutputWindow.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/HostRequests.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumortest {
namespace {

constexpr const char* kHostClass = "ScriptedHostMain";
// Set at the start of the constructor and cleared as the last act of the destructor, so callbacks
// that arrive during setup and teardown still find the host.
ScriptedHost* g_current = nullptr;

// The frame as the windowing platform draws WS_OVERLAPPEDWINDOW.
constexpr int kCaption = 19;
// The border counts on both sides and the caption once, so MakeFrameWindow gives a 640 by 480
// output an outer window of 648 by 507.
constexpr int kBorder = 4;

}  // namespace

Spectrum FlatSpectrum(uint8_t level)
{
    Spectrum s;
    s.fill(level);
    return s;
}

ScriptedHost* ScriptedHost::Current()
{
    return g_current;
}

void ScriptedHost::ResetPluginState()
{
    StopVisualizer();
    ResetPluginEntryState();
    ResetOutputWindowState();
    ResetSettings();
    SetCameraPhase(0.0f);
    OverrideModuleFileName(nullptr);
    lw::ClearMessageBoxLog();
}

ScriptedHost::ScriptedHost()
{
    assert(!g_current && "one scripted host at a time");
    g_current = this;
    // Has to come before the module file name is overridden below, because the reset drops that
    // override.
    ResetPluginState();

    // mkdtemp writes the chosen name over the six X's, so it needs a mutable string. If it fails,
    // folder_ stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumor-test-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        folder_ = pattern;
    OverrideModuleFileName((folder_ + "/Lumor.so").c_str());

    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = &ScriptedHost::HostProc;
    hostClass.lpszClassName = kHostClass;
    RegisterClassA(&hostClass);
    WNDCLASSA frameClass{};
    frameClass.lpfnWndProc = &DefWindowProcA;
    frameClass.lpszClassName = kFrameClass;
    RegisterClassA(&frameClass);
    hostWindow_ = CreateWindowExA(0, kHostClass, "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);

    module_ = GetPluginModule();
    module_->parentWindow = hostWindow_;
    // The plug-in's code is linked into the test executable, so its resources are too.
    module_->moduleInstance = static_cast<HINSTANCE>(dlopen(nullptr, RTLD_NOW));
}

ScriptedHost::~ScriptedHost()
{
    // False once the test has called Quit itself, so the plug-in is not told to quit twice.
    if (running_)
        Quit();
    // Run for its side effect: messages still queued for other windows are dispatched while the
    // host's windows exist. The returned list is dropped.
    TakePosted();
    // The plug-in or the test may have destroyed the frame already, which leaves a stale handle
    // here.
    if (frameWindow_ && IsWindow(frameWindow_))
        DestroyWindow(frameWindow_);
    if (hostWindow_)
        DestroyWindow(hostWindow_);
    // Follows the window destruction, since Win32 refuses to unregister a class that still has
    // windows.
    UnregisterClassA(kHostClass, nullptr);
    UnregisterClassA(kFrameClass, nullptr);
    module_->parentWindow = nullptr;
    if (module_->moduleInstance)
        dlclose(module_->moduleInstance);
    module_->moduleInstance = nullptr;
    ResetPluginState();
    if (!folder_.empty()) {
        // With an error code a failed removal is ignored; the throwing overload could end the
        // process from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Whatever the plug-in posted must not leak into the next test.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_current = nullptr;
}

int32_t ScriptedHost::Init()
{
    // Set before the call and whatever init returns, so the destructor calls quit even after an
    // init that failed.
    running_ = true;
    return module_->init(module_);
}

int32_t ScriptedHost::Render(const Spectrum& spectrum)
{
    // Fills the first row of the record's spectrum data; the others keep what they held.
    std::copy(spectrum.begin(), spectrum.end(), module_->spectrumData[0]);
    return module_->render(module_);
}

int32_t ScriptedHost::Render()
{
    return Render(FlatSpectrum(0));
}

void ScriptedHost::Quit()
{
    running_ = false;
    module_->quit(module_);
}

int32_t ScriptedHost::Config()
{
    return module_->config(module_);
}

std::vector<WPARAM> ScriptedHost::RequestArgs(LPARAM request) const
{
    std::vector<WPARAM> args;
    for (const HostRequest& r : requests_) {
        if (r.request == request)
            args.push_back(r.wParam);
    }
    return args;
}

std::vector<PostedMessage> ScriptedHost::TakePosted()
{
    std::vector<PostedMessage> posted;
    MSG msg;
    // Runs until the queue is empty, so messages posted by a handler during dispatch are handled
    // too. A quit message belongs to no window and is tested for first. Messages posted to the
    // host window are returned without reaching HostProc, so they never show up in requests_.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            posted.push_back({nullptr, WM_QUIT, msg.wParam, msg.lParam});
        else if (msg.hwnd == hostWindow_)
            posted.push_back({msg.hwnd, msg.message, msg.wParam, msg.lParam});
        else
            DispatchMessageA(&msg);
    }
    return posted;
}

void ScriptedHost::WriteSettingsFile(const std::string& text) const
{
    std::ofstream out(SettingsFile(), std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ScriptedHost::ReadSettingsFile() const
{
    std::ifstream in(SettingsFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

LRESULT ScriptedHost::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ScriptedHost* host = g_current;
    if (message != WM_USER || !host)
        return DefWindowProcA(window, message, wParam, lParam);
    // Logged before the reply is chosen, so a request the switch does not know is recorded as well
    // and answered with 0.
    host->requests_.push_back({lParam, wParam});
    switch (lParam) {
    case kRequestVideoPlaying: return host->videoReply_;
    case kRequestFrameFunction:
        return host->frameAvailable_ ? reinterpret_cast<LRESULT>(&ScriptedHost::MakeFrameWindow)
                                     : 0;
    default: return 0;
    }
}

HWND ScriptedHost::MakeFrameWindow(EmbedRecord* embed)
{
    ScriptedHost* host = g_current;
    if (!host || !embed)
        return nullptr;
    host->frameCalls_++;
    // Copied, so a test can still see what was asked for after the plug-in changes its record.
    host->frameRectAtCall_ = embed->frameRect;
    host->flagsAtCall_ = embed->flags;
    const RECT& r = embed->frameRect;
    // The outer rectangle starts at the frame rectangle, so a remembered position comes
    // back unchanged; the client area is the output size.
    HWND frame =
        CreateWindowExA(0, kFrameClass, "", WS_OVERLAPPEDWINDOW, r.left, r.top,
                        r.right - r.left + 2 * kBorder, r.bottom - r.top + 2 * kBorder + kCaption,
                        nullptr, nullptr, nullptr, nullptr);
    host->frameWindow_ = frame;
    embed->frameWindow = frame;
    return frame;
}

}  // namespace lumortest
