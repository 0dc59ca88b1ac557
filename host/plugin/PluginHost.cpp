#include "host/plugin/PluginHost.h"

#include "host/app/ProgramPath.h"

#include <lumor/HostRequests.h>
#include <lumor/SettingsFile.h>
#include <lumor/WinHooks.h>

#include <dlfcn.h>

#include <cassert>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lumor {
namespace {

constexpr const char* kHostClass = "LumorHost";
constexpr const char* kFrameClass = "LumorFrame";

// The plug-in calls the frame-window function with no context of ours, and a process
// hosts one plug-in at a time.
PluginHost* g_current = nullptr;

// WS_OVERLAPPEDWINDOW's frame as the windowing platform draws it.
constexpr int kCaptionHeight = 19;
constexpr int kSizingBorder = 4;

bool IsRepeat(LPARAM lParam)
{
    return (static_cast<uint64_t>(lParam) & (1u << 30)) != 0;
}

std::string FirstLine(const char* text)
{
    std::string line = text ? text : "unknown error";
    size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

// dlopen needs a slash to take the name as a path rather than a library to search for.
std::string OpenPath(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

bool IsPluginFile(const std::string& path, std::string& error)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        return true;
    error = path + ": no such plug-in file";
    return false;
}

HeaderFunction FindHeaderFunction(void* handle, const std::string& path, std::string& error)
{
    auto getHeader = reinterpret_cast<HeaderFunction>(dlsym(handle, LUMOR_EXPORT_SYMBOL));
    if (!getHeader)
        error = path + " is not a visualization plug-in: it has no " LUMOR_EXPORT_SYMBOL;
    return getHeader;
}

}  // namespace

PluginHost::PluginHost()
{
    assert(!g_current && "one plug-in host at a time");
    g_current = this;
}

PluginHost::~PluginHost()
{
    if (running_)
        Quit();
    Unload();
    g_current = nullptr;
}

std::string PluginHost::DefaultPluginPath()
{
    if (ProgramPath().empty())
        return "Lumor.so";
    const std::filesystem::path dir = ProgramPath().parent_path();
    std::error_code ec;
    std::filesystem::path candidates[] = {
        dir / "Lumor.so",
        dir / ".." / LUMOR_INSTALL_LIBDIR / "lumor" / "Lumor.so",
        dir / ".." / "lib" / "lumor" / "Lumor.so",
    };
    for (const auto& candidate : candidates) {
        if (std::filesystem::exists(candidate, ec))
            return candidate.lexically_normal().string();
    }
    return candidates[0].string();
}

bool PluginHost::CheckFile(const std::string& path, std::string& error)
{
    if (!IsPluginFile(path, error))
        return false;
    void* loaded = dlopen(OpenPath(path).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!loaded)
        return true;
    const bool isPlugin = FindHeaderFunction(loaded, path, error) != nullptr;
    dlclose(loaded);
    return isPlugin;
}

bool PluginHost::Load(const std::string& path, std::string& error)
{
    assert(!module_ && "Load once");
    if (!IsPluginFile(path, error))
        return false;
    const std::string openPath = OpenPath(path);
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror names the file again; once is enough.
        std::string why = FirstLine(dlerror());
        if (why.rfind(openPath + ": ", 0) == 0)
            why.erase(0, openPath.size() + 2);
        error = path + " is not a plug-in: " + why;
        return false;
    }
    const HeaderFunction getHeader = FindHeaderFunction(handle, path, error);
    if (!getHeader) {
        dlclose(handle);
        return false;
    }
    const PluginHeader* header = getHeader();
    if (!header || header->version != kPluginHeaderVersion) {
        char text[64];
        std::snprintf(text, sizeof text, "header version 0x%x, expected 0x%x",
                      header ? static_cast<unsigned>(header->version) : 0u,
                      static_cast<unsigned>(kPluginHeaderVersion));
        error = path + " is not a supported plug-in: " + text;
        dlclose(handle);
        return false;
    }
    ModuleRecord* module = header->getModule ? header->getModule(0) : nullptr;
    if (!module || !module->init || !module->render || !module->quit) {
        error = path + " is not a usable plug-in: it offers no visualization module";
        dlclose(handle);
        return false;
    }

    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = &PluginHost::HostProc;
    hostClass.lpszClassName = kHostClass;
    RegisterClassA(&hostClass);
    WNDCLASSA frameClass{};
    frameClass.lpfnWndProc = &PluginHost::FrameProc;
    frameClass.lpszClassName = kFrameClass;
    RegisterClassA(&frameClass);
    hostWindow_ = CreateWindowExA(0, kHostClass, "Lumor", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    if (!hostWindow_) {
        error = "cannot create the host window";
        dlclose(handle);
        return false;
    }
    SetWindowLongPtrA(hostWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    handle_ = handle;
    header_ = header;
    module_ = module;
    path_ = path;
    module_->parentWindow = hostWindow_;
    module_->moduleInstance = static_cast<HINSTANCE>(handle);
    return true;
}

void PluginHost::Unload()
{
    if (hostWindow_) {
        DestroyWindow(hostWindow_);
        hostWindow_ = nullptr;
    }
    UnregisterClassA(kHostClass, nullptr);
    UnregisterClassA(kFrameClass, nullptr);
    // The module stays mapped: the windowing platform keeps its resource table and the
    // drawing platform may keep code of it alive until exit.
    module_ = nullptr;
    header_ = nullptr;
    handle_ = nullptr;
}

const char* PluginHost::Description() const
{
    return module_ && module_->description ? module_->description : "";
}

bool PluginHost::Init()
{
    assert(module_ && !running_);
    closeRequested_ = false;
    running_ = true;
    if (module_->init(module_) != 0)
        return false;
    FitOutputToFrame();
    return true;
}

void PluginHost::Render(const uint8_t spectrum[kSpectrumBands])
{
    assert(module_ && running_);
    std::memcpy(module_->spectrumData[0], spectrum, kSpectrumBands);
    std::memcpy(module_->spectrumData[1], spectrum, kSpectrumBands);
    module_->render(module_);
}

void PluginHost::Quit()
{
    assert(module_ && running_);
    module_->quit(module_);
    running_ = false;
    // Destroying the output window posts a quit message; it belongs to this run only.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT && msg.hwnd != hostWindow_)
            DispatchMessageA(&msg);
    }
    if (frameWindow_ && IsWindow(frameWindow_))
        DestroyWindow(frameWindow_);
    frameWindow_ = nullptr;
    outputWindow_ = nullptr;
}

int PluginHost::Config(std::function<void()> idle)
{
    assert(module_);
    if (!module_->config)
        return 0;
    lw::SetModalIdleHook(std::move(idle));
    int result = module_->config(module_);
    lw::SetModalIdleHook({});
    return result;
}

bool PluginHost::PumpMessages()
{
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        // The plug-in's window passes characters to no one; '?' is known only as one.
        if (msg.message == WM_CHAR && listener_.character && msg.hwnd != nullptr &&
            (msg.hwnd == outputWindow_ || msg.hwnd == frameWindow_))
            listener_.character(static_cast<unsigned>(msg.wParam));
        if (OnPointer(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return !quit && !closeRequested_;
}

bool PluginHost::OnPointer(const MSG& msg)
{
    // The plug-in's window does nothing with the pointer; the host takes it over there.
    if (msg.hwnd == nullptr || (msg.hwnd != outputWindow_ && msg.hwnd != frameWindow_))
        return false;
    switch (msg.message) {
    case WM_LBUTTONDBLCLK: ToggleFullScreen(); return true;
    case WM_MOUSEWHEEL: {
        // A notch is a press of up or down; a fine wheel's parts add up to notches.
        wheel_ += GET_WHEEL_DELTA_WPARAM(msg.wParam);
        for (; wheel_ >= WHEEL_DELTA; wheel_ -= WHEEL_DELTA)
            if (listener_.key)
                listener_.key(VK_UP);
        for (; wheel_ <= -WHEEL_DELTA; wheel_ += WHEEL_DELTA)
            if (listener_.key)
                listener_.key(VK_DOWN);
        return true;
    }
    default: return false;
    }
}

HWND PluginHost::FrameWindow() const
{
    return frameWindow_;
}

void PluginHost::SetTitle(const std::string& title)
{
    if (frameWindow_)
        SetWindowTextA(frameWindow_, title.c_str());
}

void PluginHost::ToggleFullScreen()
{
    if (!frameWindow_)
        return;
    const bool fullScreen = !lw::IsFullScreen(frameWindow_);
    if (fullScreen)
        KeepFramePlace();  // a full-screen window has no place of its own to keep
    lw::SetFullScreen(frameWindow_, fullScreen);
    FitOutputToFrame();
}

void PluginHost::KeepFramePlace()
{
    RECT outer{};
    RECT client{};
    if (!frameWindow_ || lw::IsHeadless() || !lw::GetShownFrameRect(frameWindow_, outer) ||
        !GetClientRect(frameWindow_, &client) || client.right <= 0 || client.bottom <= 0)
        return;
    keptPlace_ = WindowPlace{outer.left, outer.top, client.right, client.bottom};
}

void PluginHost::FitOutputToFrame()
{
    // A windowed output window fills the frame, so a resized or full-screen frame
    // shows the whole picture scaled; a full-screen popup sizes itself.
    if (!frameWindow_ || !outputWindow_ || !IsWindow(outputWindow_) ||
        GetParent(outputWindow_) != frameWindow_)
        return;
    if (!(static_cast<DWORD>(GetWindowLongPtrA(outputWindow_, GWL_STYLE)) & WS_CHILD))
        return;
    RECT client{};
    GetClientRect(frameWindow_, &client);
    if (client.right > 0 && client.bottom > 0)
        SetWindowPos(outputWindow_, nullptr, 0, 0, client.right, client.bottom,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT PluginHost::OnRequest(WPARAM wParam, LPARAM lParam)
{
    switch (lParam) {
    case kRequestVideoPlaying:  // an audio player never plays video
        return 0;
    case kRequestFrameFunction: return reinterpret_cast<LRESULT>(&PluginHost::MakeFrameWindow);
    case kRequestOutputWindow: outputWindow_ = reinterpret_cast<HWND>(wParam); return 0;
    // The command state and full screen are the host's own to keep: F11 and the frame.
    default: return 0;
    }
}

LRESULT PluginHost::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* host = reinterpret_cast<PluginHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!host)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_USER: return host->OnRequest(wParam, lParam);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        int key = static_cast<int>(wParam);
        bool repeat = IsRepeat(lParam);
        if (key == VK_F11 && !repeat)
            host->ToggleFullScreen();
        else if (key == VK_F1 && !repeat)
            host->configRequested_ = true;
        if (host->listener_.key && (!repeat || key == VK_LEFT || key == VK_RIGHT))
            host->listener_.key(key);
        return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND PluginHost::MakeFrameWindow(EmbedRecord* embed)
{
    PluginHost* host = g_current;
    if (!host || !embed)
        return nullptr;
    if (host->frameWindow_ && IsWindow(host->frameWindow_)) {
        embed->frameWindow = host->frameWindow_;
        return host->frameWindow_;
    }
    const RECT& client = embed->frameRect;
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) {
        width = kDefaultScreenX;
        height = kDefaultScreenY;
    }
    // The frame rectangle gives the size the plug-in draws; where the window opens, and
    // at what size once the picture keeps its proportions in any window, is the host's.
    // A window manager puts a new window's frame where the window asks to stand, so the
    // outer corner is asked for, with room for a frame as large as the platform's own.
    const WindowPlacement::Frame estimate{kSizingBorder, kSizingBorder + kCaptionHeight,
                                          kSizingBorder, kSizingBorder};
    const WindowPlace place = WindowPlacement::Choose(host->keptPlace_, width, height, estimate);
    width = place.width;
    height = place.height;
    HWND frame =
        CreateWindowExA(0, kFrameClass, host->Description(), WS_OVERLAPPEDWINDOW,
                        place.x - estimate.left, place.y - estimate.top, width + 2 * kSizingBorder,
                        height + 2 * kSizingBorder + kCaptionHeight, nullptr, nullptr, nullptr,
                        nullptr);
    if (frame) {
        SetWindowLongPtrA(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
        // The platform may place the frame differently; the client size is what counts.
        RECT got{};
        GetClientRect(frame, &got);
        if (got.right != width || got.bottom != height) {
            RECT outer{};
            GetWindowRect(frame, &outer);
            SetWindowPos(frame, nullptr, 0, 0, outer.right - outer.left + width - got.right,
                         outer.bottom - outer.top + height - got.bottom,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    host->frameWindow_ = frame;
    embed->frameWindow = frame;
    return frame;
}

LRESULT PluginHost::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* host = reinterpret_cast<PluginHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!host)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
        // The plug-in destroys its frame in OnQuit; closing only ends the run.
        host->closeRequested_ = true;
        return 0;
    case WM_DESTROY:
        if (host->frameWindow_ == window) {
            host->KeepFramePlace();
            host->frameWindow_ = nullptr;
        }
        return 0;
    case WM_SIZE: host->FitOutputToFrame(); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Keys reach the frame when the output window does not have the focus.
        return HostProc(host->hostWindow_, message, wParam, lParam);
    case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(wParam);
        UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            UINT length = DragQueryFileA(drop, i, nullptr, 0);
            std::string file(length + 1, '\0');
            DragQueryFileA(drop, i, file.data(), length + 1);
            file.resize(length);
            if (host->listener_.drop && !file.empty())
                host->listener_.drop(file);
        }
        DragFinish(drop);
        return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace lumor
