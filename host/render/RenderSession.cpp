/*
 * Runs the plug-in frame by frame without a visible window and pairs each picture read back with
 * the frame it belongs to. Start copies the settings, sets the process's switches, loads the
 * plug-in and begins the count of Presents; Draw and Take then alternate until Flush and a last
 * round of Take empty the queue. Pictures arrive later than they are drawn, so Draw queues each
 * frame with its Present's index in drawn_, and Take matches the indices that come back against
 * that queue. Stop undoes it all in reverse and also serves a start that failed halfway.
 */
#include "host/render/RenderSession.h"

#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"

#include <lumor/DialogControls.h>
#include <lumor/GfxHooks.h>
#include <lumor/PlatformSwitches.h>
#include <lumor/SettingsFile.h>
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

#include <algorithm>
#include <cassert>
#include <optional>

namespace lumor {

// The platforms' switches of a session, put back whatever way it ends: from the start,
// no display and the hand-driven clock, and Present neither blits nor swaps since nobody
// sees the window (unless the caller draws as play mode does); from the first frame that
// counts, its readback and the overlay.
struct RenderSession::Switches {
    explicit Switches(const Setup& setup) : start(StartSwitches(setup)) {}
    static lg::PlatformSwitches StartSwitches(const Setup& setup)
    {
        // Begins from the values in force, so switches not named here keep what they had.
        lg::PlatformSwitches switches = lg::PlatformSwitches::Current();
        switches.headless = true;
        switches.manualClock = setup.clockStart;
        switches.swapInterval = 0;
        switches.presentToWindow = setup.presentToWindow;
        return switches;
    }
    // Frames are numbered from here, so whatever the plug-in presented while it started
    // does not count.
    void CountFrames(RenderSession& session)
    {
        // An earlier scope has to end first, or Current would copy its readback and overlay into
        // the new one.
        frames.reset();
        lg::PlatformSwitches switches = lg::PlatformSwitches::Current();
        switches.readbackDepth =
            std::clamp(session.setup_.readbackDepth, 1u, lg::kMaxReadbackDepth);
        // The hook holds a reference to the session and reads drawing_ when it is called, so it
        // sees the number of the Draw in progress.
        if (session.setup_.overlay)
            switches.overlay = [&session](UINT w, UINT h) {
                session.setup_.overlay(session.drawing_, w, h);
            };
        frames.emplace(switches);
    }
    lg::SwitchScope start;
    // Declared after start and so destroyed before it: the inner switches are put back first, then
    // the outer ones.
    std::optional<lg::SwitchScope> frames;
};

// Defined here rather than in the header, where the types behind the unique_ptr members are still
// incomplete.
RenderSession::RenderSession() = default;

RenderSession::~RenderSession()
{
    Stop();
}

bool RenderSession::Start(Setup setup, std::string& error)
{
    assert(!host_ && "Start once");
    setup_ = std::move(setup);
    settings_ = std::make_unique<PrivatePlugin>();
    PrivatePlugin& settings = *settings_;
    // The chain stops at its first failure, so error keeps the reason of the step that failed.
    bool ok = settings.Create(setup_.pluginPath, error, setup_.settingsFrom) &&
              // Headless means windowed: full screen would take the offscreen display's size.
              settings.Set(LUMOR_KEY_FULL_SCREEN, 0, error);
    if (ok && setup_.size.width > 0)
        ok = settings.Set(LUMOR_KEY_SCREEN_X, setup_.size.width, error) &&
             settings.Set(LUMOR_KEY_SCREEN_Y, setup_.size.height, error);
    // Written last, so a key given here wins over the full-screen and size values set above.
    for (const auto& [key, value] : setup_.settings) {
        if (ok)
            ok = settings.Set(key, value, error);
    }
    if (!ok) {
        // The switches are still untouched at this point, so dropping the settings copy is all the
        // undoing needed.
        settings_.reset();
        return false;
    }

    // In place before the plug-in is loaded, so that its start already runs headless and on the
    // manual clock. The log is emptied so that a message box found later belongs to this start.
    switches_ = std::make_unique<Switches>(setup_);
    lw::ClearMessageBoxLog();
    host_ = std::make_unique<PluginHost>();
    if (!settings.Load(*host_, error)) {
        Stop();
        return false;
    }
    if (!host_->Init()) {
        // Read before Stop ends the plug-in, so the reason is the one Init left.
        const std::string why = LastMessageBox();
        Stop();
        error = "the plug-in could not open its window" + (why.empty() ? "" : ": " + why);
        return false;
    }
    switches_->CountFrames(*this);
    return true;
}

bool RenderSession::IsRunning() const
{
    // A start that fails stops again, so a host is there only while the plug-in runs.
    return host_ != nullptr;
}

bool RenderSession::Draw(int64_t frame, uint32_t clockMs, const uint8_t* spectrum, bool discard,
                         std::string& error)
{
    assert(IsRunning());
    // The frame's number, the discard switch and the clock all have to be set before Render, which
    // draws with them.
    drawing_ = frame;
    lg::SetDiscard(discard);
    lw::SetClock(clockMs);
    host_->Render(spectrum);
    // Discarded frames take an index too, because readback counts their Presents. If frame 10 is
    // discarded and 11 and 12 are drawn, they get indices 0, 1 and 2, and drawn_ holds (1, 11) and
    // (2, 12).
    const uint64_t present = presents_++;
    if (!discard)
        drawn_.emplace_back(present, frame);
    if (!host_->PumpMessages()) {
        error = "the plug-in ended the visualization at frame " + std::to_string(frame);
        return false;
    }
    return true;
}

RenderSession::Taken RenderSession::Take(std::vector<uint8_t>& rgba, int& width, int& height,
                                         int64_t& frame, std::string& error)
{
    for (;;) {
        UINT w = 0;
        UINT h = 0;
        uint64_t index = 0;
        if (!lg::TakeReadbackFrame(rgba, w, h, index))
            return Taken::kNone;
        // With (1, 11) at the front, index 0 is older than anything awaited and is passed over.
        if (drawn_.empty() || index < drawn_.front().first)
            continue;  // a discarded frame's
        // A Present that drew nothing leaves a gap in the numbers.
        if (index != drawn_.front().first) {
            // If index 2 arrives while (1, 11) is at the front, frame 11 never had a picture. Its
            // entry stays queued, so Untaken still names it.
            error = NoPicture(drawn_.front().second);
            return Taken::kFailed;
        }
        frame = drawn_.front().second;
        drawn_.pop_front();
        // A width of 0 means no picture has been taken since the start; the first one fixes the
        // size the others must have.
        if (width_ == 0) {
            width_ = static_cast<int>(w);
            height_ = static_cast<int>(h);
        } else if (static_cast<int>(w) != width_ || static_cast<int>(h) != height_) {
            error = "the picture changed size during the render";
            return Taken::kFailed;
        }
        width = width_;
        height = height_;
        return Taken::kFrame;
    }
}

std::string RenderSession::NoPicture(int64_t frame)
{
    const std::string why = LastMessageBox();
    return "the plug-in drew no picture at frame " + std::to_string(frame) +
           (why.empty() ? "" : ": " + why);
}

bool RenderSession::CheckAllTaken(std::string& error) const
{
    // Untaken gives -1 for an empty queue, so frame numbers must not be negative.
    if (Untaken() < 0)
        return true;
    error = NoPicture(Untaken());
    return false;
}

void RenderSession::Flush()
{
    lg::FlushReadback();
}

bool RenderSession::Restart(const std::vector<std::pair<std::string, int>>& values,
                            std::string& error)
{
    // Counting begins again at 0 below, so an entry left in the queue would be matched with a
    // picture of the new run.
    assert(host_ && drawn_.empty() && "Restart a started session, its frames taken");
    // Written before the plug-in is ended, so a failed write leaves it running.
    if (!WriteValues(values, error))
        return false;
    // The start draws what it fills once, and its Presents are not frames.
    switches_->frames.reset();
    host_->Quit();
    lw::ClearMessageBoxLog();
    if (!host_->Init()) {
        const std::string why = LastMessageBox();
        error = "the plug-in could not open its window" + (why.empty() ? "" : ": " + why);
        return false;
    }
    // Has to return to 0 together with the new readback scope, or the indices from Draw and Take
    // would no longer meet.
    presents_ = 0;
    width_ = height_ = 0;  // the settings may give another size
    switches_->CountFrames(*this);
    return true;
}

bool RenderSession::Keep(const std::vector<std::pair<std::string, int>>& values, std::string& error)
{
    assert(host_ && "Keep for a started session");
    std::vector<lw::DialogAction> script;
    // Picks out the two values that have a slider; control 0 marks the rest. With a camera speed
    // and a screen width, the script moves one slider and closes, and WriteValues then writes
    // both. Without either slider value no dialog is opened.
    for (const auto& [key, value] : values) {
        const int control = key == LUMOR_KEY_CAM_SPEED          ? LUMOR_CONTROL_CAM_SPEED
                            : key == LUMOR_KEY_CAM_FOLLOW_MUSIC ? LUMOR_CONTROL_CAM_FOLLOW_MUSIC
                                                                : 0;
        if (control != 0)
            script.push_back({lw::DialogAction::SetSlider, control, 0, false, value, {}});
    }
    if (!script.empty()) {
        // Closing saves what the plug-in holds, so the other values are written after.
        script.push_back({lw::DialogAction::Close, 0, 0, false, 0, {}});
        // The script must be waiting before Config opens the dialog, as it stands in for the
        // user's hand.
        lw::SetDialogScript(std::move(script));
        if (host_->Config() < 0) {
            error = "the plug-in's settings dialog did not open";
            return false;
        }
    }
    return WriteValues(values, error);
}

bool RenderSession::WriteValues(const std::vector<std::pair<std::string, int>>& values,
                                std::string& error)
{
    // Stops at the first failure; the values before it stay written.
    for (const auto& [key, value] : values) {
        if (!settings_->Set(key.c_str(), value, error))
            return false;
    }
    return true;
}

void RenderSession::Stop()
{
    // The order matters: the plug-in ends while its switches still hold, and its private copy goes
    // last, when nothing runs from it. Resetting an empty pointer does nothing, so Stop may be
    // called twice or after half a start.
    host_.reset();  // ends the plug-in if it runs
    switches_.reset();
    settings_.reset();
    drawn_.clear();
    presents_ = 0;
    width_ = height_ = 0;
}

std::string RenderSession::LastMessageBox()
{
    std::vector<lw::MessageBoxEntry> log = lw::MessageBoxLog();
    if (log.empty())
        return {};
    std::string text = log.back().text;
    // Each line-break character becomes one space, so "\r\n" leaves two.
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

uint32_t FrameTime(uint32_t clockStart, int64_t frame, FrameRate fps)
{
    // Worked out from the frame's number instead of adding up rounded steps: at 60 frames a
    // second, frames 1, 2 and 3 fall 16, 33 and 50 ms after the start. Multiplying in 64 bits
    // before dividing keeps the fraction until the end.
    return clockStart + static_cast<uint32_t>(frame * 1000 * fps.den / fps.num);
}

int64_t FrameSample(int64_t frame, FrameRate fps, int sampleRate)
{
    // Rounded down in the same way: at 48000 Hz and 30000/1001 frames a second, frame 1 gives 1601
    // and frame 5 exactly 8008.
    return frame * sampleRate * fps.den / fps.num;
}

uint32_t SeedClockStart(uint32_t seed)
{
    // Seed 0 gives the default start and seed 1 gives 1007919. The sum wraps at 32 bits, and as
    // the factor is odd, two different seeds never share a start.
    return RenderSession::kClockStart + seed * 7919u;
}

FrameSize SettingsSize(const std::string& settings)
{
    // A key that is missing reads as 0, and each side is bounded on its own with its own default.
    const int width = static_cast<int>(
        GetPrivateProfileIntA(LUMOR_SETTINGS_SECTION, LUMOR_KEY_SCREEN_X, 0, settings.c_str()));
    const int height = static_cast<int>(
        GetPrivateProfileIntA(LUMOR_SETTINGS_SECTION, LUMOR_KEY_SCREEN_Y, 0, settings.c_str()));
    return {UsableOutputSize(width, kDefaultScreenX), UsableOutputSize(height, kDefaultScreenY)};
}

}  // namespace lumor
