// A host for the plug-in's tests: a message-only main window that answers the host
// requests as scripted, records what the plug-in asks and posts, and drives the four
// callbacks. The settings file lives in a temporary folder of its own.
#pragma once

#include <lumor/ModuleRecord.h>

#include <lumor/Win.h>
#include <lumor/WinHooks.h>
#include <lumor/HostRequests.h>
#include <lumor/SettingsFile.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumortest {

struct HostRequest {
    LPARAM request;  // a HostRequestNumber
    WPARAM wParam;
    bool operator==(const HostRequest&) const = default;
};

struct PostedMessage {
    HWND window;  // nullptr for a quit message
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

using Spectrum = std::array<uint8_t, kSpectrumBands>;

class ScriptedHost {
public:
    // A plain window class (DefWindowProcA) registered while a host exists; the frame
    // windows use it, and tests may make windows of their own with it.
    static constexpr const char* kFrameClass = "ScriptedHostFrame";

    // Resets the plug-in's process-wide state and fills the module record as a host would.
    ScriptedHost();
    // Quits a running visualization, destroys what the host made and resets again.
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    ModuleRecord* Module() const { return module_; }
    HWND HostWindow() const { return hostWindow_; }

    // Reply to kRequestVideoPlaying (video playing when 2 or more); 0 by default.
    void SetVideoReply(LRESULT reply) { videoReply_ = reply; }
    // Whether kRequestFrameFunction hands out the frame-window function (else replies 0,
    // an old host).
    void SetFrameFunctionAvailable(bool available) { frameAvailable_ = available; }

    int32_t Init();
    int32_t Render(const Spectrum& spectrum);
    int32_t Render();  // silence
    void Quit();
    int32_t Config();

    const std::vector<HostRequest>& Requests() const { return requests_; }
    std::vector<WPARAM> RequestArgs(LPARAM request) const;  // wParams of one request, in order
    void ClearRequests() { requests_.clear(); }

    // Takes the thread's queued messages: those posted to the host window and quit
    // messages are returned; everything else is dispatched.
    std::vector<PostedMessage> TakePosted();

    std::vector<lw::MessageBoxEntry> MessageBoxes() const { return lw::MessageBoxLog(); }

    // The frame window the frame-window function made last, and how often it ran.
    HWND FrameWindow() const { return frameWindow_; }
    const RECT& FrameRectAtCall() const { return frameRectAtCall_; }
    int32_t FlagsAtCall() const { return flagsAtCall_; }
    int FrameCalls() const { return frameCalls_; }

    const std::string& Folder() const { return folder_; }
    std::string SettingsFile() const { return folder_ + "/" LUMOR_SETTINGS_FILE_NAME; }
    void WriteSettingsFile(const std::string& text) const;
    std::string ReadSettingsFile() const;  // empty when there is none

    // Every piece of process-wide plug-in state back to a freshly loaded module.
    static void ResetPluginState();
    // The host of the running test, if any.
    static ScriptedHost* Current();

private:
    static LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static HWND MakeFrameWindow(EmbedRecord* embed);

    ModuleRecord* module_ = nullptr;
    HWND hostWindow_ = nullptr;
    LRESULT videoReply_ = 0;
    bool frameAvailable_ = true;
    bool running_ = false;
    std::vector<HostRequest> requests_;
    HWND frameWindow_ = nullptr;
    RECT frameRectAtCall_{};
    int32_t flagsAtCall_ = 0;
    int frameCalls_ = 0;
    std::string folder_;
};

// A spectrum with every value `level`.
Spectrum FlatSpectrum(uint8_t level);

}  // namespace lumortest
