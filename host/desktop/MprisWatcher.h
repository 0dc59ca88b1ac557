// What the other players on the desktop play, read from the session bus for capture:
// "artist – title" of the one playing (the latest to start when several are), empty
// when none is. The bus is read on a thread of its own; the line is handed on on the
// loop's thread, each time it changes.
#pragma once

#include "host/play/VisualizationLoop.h"
#include "host/desktop/BusThread.h"
#include "host/desktop/PlayerRoster.h"

#include <functional>
#include <mutex>
#include <string>

namespace lumor {

class MprisWatcher : public FrameHook {
public:
    explicit MprisWatcher(std::function<void(const std::string& line)> onLine)
        : onLine_(std::move(onLine)), bus_("MPRIS")
    {}
    ~MprisWatcher() override { bus_.Stop(); }
    MprisWatcher(const MprisWatcher&) = delete;
    MprisWatcher& operator=(const MprisWatcher&) = delete;

    // Starts following the players, where there is a session bus.
    void Start();
    bool OnFrame(PluginHost& host) override;

private:
    struct Bus;
    friend struct Bus;

    void Tell(std::string line);

    std::function<void(const std::string&)> onLine_;
    BusThread bus_;
    PlayerRoster roster_;  // the bus thread's
    std::mutex mutex_;
    std::string line_;
    bool changed_ = false;
};

}  // namespace lumor
