// The host side of the plug-in interface: loads a module, answers its requests through
// a message-only window, makes the frame window it asks for, and drives the callbacks.
#pragma once

#include <lumor/Win.h>

#include <lumor/ModuleRecord.h>

#include "host/plugin/WindowPlacement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace lumor {

class PluginHost {
public:
    // What the host does with keys and drops while the visualization runs. `key` gets
    // every key going down, F1 and F11 too, and repeats of left and right only (and up
    // or down for each notch of the mouse wheel over the visualization);
    // `character` the characters typed into the visualization's windows, each before
    // the key-down that typed it.
    struct Listener {
        std::function<void(int virtualKey)> key;
        std::function<void(const std::string& path)> drop;
        std::function<void(unsigned character)> character;
    };

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The plug-in the host uses when none is named: Lumor.so beside the executable,
    // then the installed layout.
    static std::string DefaultPluginPath();

    // dlopen, header check (its version, a module from getModule(0)), host window.
    // On failure `error` holds one line and nothing stays loaded.
    bool Load(const std::string& path, std::string& error);
    // What can be told of a file without loading it anew: that it exists, and, when the
    // process already holds it (one of lumor's own libraries), that it is a plug-in.
    // Checked before a private copy is loaded, since a copy of a loaded library would
    // be a second instance of it.
    static bool CheckFile(const std::string& path, std::string& error);
    bool IsLoaded() const { return module_ != nullptr; }
    const std::string& Path() const { return path_; }
    const char* Description() const;
    // The dlopen handle, which the plug-in's resources are found by.
    void* Handle() const { return handle_; }

    // OnInit. False when the plug-in reported failure; Quit() is still needed.
    bool Init();
    // Hands the spectrum to both channels of the record and calls OnRender.
    void Render(const uint8_t spectrum[kSpectrumBands]);
    // OnQuit, then drops the quit message the plug-in's window posts while closing.
    void Quit();
    // OnConfig: the modal settings dialog. `idle` runs between its frames.
    int Config(std::function<void()> idle = {});

    // Takes every queued message. False when the visualization should end: the plug-in
    // posted its quit message, or the user closed the frame window.
    bool PumpMessages();
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    HWND HostWindow() const { return hostWindow_; }
    HWND FrameWindow() const;
    HWND OutputWindow() const { return outputWindow_; }
    void SetTitle(const std::string& title);
    void ToggleFullScreen();
    // Where the frame window opens: this place while it is on a screen, else centred on
    // the pointer's screen. Each frame window leaves its last place here as it closes.
    void SetKeptPlace(std::optional<WindowPlace> place) { keptPlace_ = place; }
    const std::optional<WindowPlace>& KeptPlace() const { return keptPlace_; }
    // F1 asks for the settings dialog; the loop opens it between frames.
    bool TakeConfigRequest() { return std::exchange(configRequested_, false); }

private:
    static LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static HWND MakeFrameWindow(EmbedRecord* embed);
    LRESULT OnRequest(WPARAM wParam, LPARAM lParam);
    void Unload();
    void FitOutputToFrame();
    // Double-click and wheel over the visualization; true when the message was taken.
    bool OnPointer(const MSG& msg);
    // Notes where the frame window stands, while it stands as a window on the screen.
    void KeepFramePlace();

    void* handle_ = nullptr;
    const PluginHeader* header_ = nullptr;
    ModuleRecord* module_ = nullptr;
    std::string path_;
    HWND hostWindow_ = nullptr;
    HWND frameWindow_ = nullptr;
    HWND outputWindow_ = nullptr;
    bool running_ = false;
    bool closeRequested_ = false;
    bool configRequested_ = false;
    Listener listener_;
    std::optional<WindowPlace> keptPlace_;
    int wheel_ = 0;  // the wheel's turn not yet a notch
};

}  // namespace lumor
