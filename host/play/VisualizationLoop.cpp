#include "host/play/VisualizationLoop.h"

#include "host/app/Console.h"
#include "host/app/HostOptions.h"
#include "host/play/HostSettings.h"
#include "host/app/Interruption.h"
#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/play/ShapeCycle.h"
#include "host/plugin/ShapeNames.h"
#include "host/app/ShownText.h"
#include "host/play/PlayWorkers.h"
#include "host/play/Snapshot.h"
#include "host/play/SpectrumGain.h"
#include "host/render/RenderSession.h"
#include "host/screen/OnScreenDisplay.h"
#include "host/screen/OverlayPanels.h"

#include <lumor/DialogControls.h>
#include <lumor/GfxHooks.h>
#include <lumor/OverlayHooks.h>
#include <lumor/PlatformSwitches.h>
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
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
    return GetPrivateProfileIntA(LUMOR_SETTINGS_SECTION, LUMOR_KEY_FULL_SCREEN, 0,
                                 settings.c_str()) == 1;
}

int ShapeOf(const PrivatePlugin& copy)
{
    const int shape =
        static_cast<int>(GetPrivateProfileIntA(LUMOR_SETTINGS_SECTION, LUMOR_KEY_OBJ_TYPE,
                                               kDefaultObjType, copy.SettingsPath().c_str()));
    return std::clamp(shape, 0, kShapeCount - 1);
}

// The shape a key chooses, from the one showing; none for another key.
std::optional<int> ShapeForKey(int key, int current)
{
    if (key >= '1' && key < '1' + kShapeCount)
        return key - '1';
    if (key >= 0x61 && key < 0x61 + kShapeCount)  // the keypad's digits
        return key - 0x61;
    if (key == 'N')
        return (current + 1) % kShapeCount;
    if (key == 'P')
        return (current + kShapeCount - 1) % kShapeCount;
    return std::nullopt;
}

// Frames per second over the last half second or so.
class FrameRate {
public:
    void Frame(double now)
    {
        ++frames_;
        if (start_ < 0)
            start_ = now;
        if (now - start_ >= 0.5) {
            rate_ = frames_ / (now - start_);
            frames_ = 0;
            start_ = now;
        }
    }
    std::string Text() const
    {
        return rate_ < 0 ? "\u2026 fps"
                         : std::to_string(static_cast<int>(std::lround(rate_))) + " fps";
    }

private:
    double start_ = -1;
    int frames_ = 0;
    double rate_ = -1;
};

std::string LocalTimeName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

// What a frame drawn by one of K workers takes from its spectrum to the screen: what the
// last run with as many at this size measured, else K frames at the display's rate, as
// where they keep up with it. The sound follows a wrong start only by degrees.
double StartingHoldBack(FrameSize size, int workers)
{
    return LoadHoldBack(size, workers).value_or(workers / 60.0);
}

// Play mode's frames drawn by worker processes in turn (PlayWorkerCount). The visible
// plug-in stays for the window, the dialog and the keys: it steps through every frame
// without drawing, and its Present shows the workers' picture of an earlier frame. Every
// frame's input goes to the workers, so their plug-ins are in the state the visible one
// would draw from.
//
// The first frames are the visible plug-in's own, as without workers: they start after
// its first frame, and it draws until they have shown they draw. Their frames of what it
// drew are passed over, so the picture never goes back.
class AlternateFrames {
public:
    AlternateFrames() = default;
    ~AlternateFrames() { workers_.Stop(); }
    AlternateFrames(const AlternateFrames&) = delete;
    AlternateFrames& operator=(const AlternateFrames&) = delete;

    // Just before the visible plug-in starts, which it does on the clock the workers start
    // from (OnWorkersClock).
    void Prepare(const PrivatePlugin& copy, SoundSource& source, int count)
    {
        size_ = SettingsSize(copy.SettingsPath());
        heldBack_ = StartingHoldBack(size_, count);
        startedWith_ = heldBack_;
        source.HoldBack(heldBack_);
        setup_.pluginPath = copy.PluginPath();
        setup_.settingsFrom = copy.SettingsPath();
        setup_.clockStart = clock_ = timeGetTime();
        setup_.count = count;
        wanted_ = true;
    }

    // Runs `call` into the visible plug-in. While workers draw, or are to, it reads the
    // clock theirs read at that point: its start, the seed of its colours and its frame
    // times are theirs, so their pictures are of its state, and the camera and colours
    // neither jump when they take over nor when it draws on alone. Between its calls the
    // windowing platform has the real clock.
    template <class Call>
    void OnWorkersClock(Call&& call)
    {
        std::optional<lg::SwitchScope> pinned;
        if (wanted_ || workers_.IsRunning()) {
            lg::PlatformSwitches switches = lg::PlatformSwitches::Current();
            switches.manualClock = clock_;
            pinned.emplace(switches);
        }
        call();
    }

    // Steps the visible plug-in through the next frame, showing the workers' next picture.
    // `mustShow`: this frame presents a picture, waiting for the workers' if need be.
    void Frame(PluginHost& host, SoundSource& source, const uint8_t* spectrum, bool mustShow)
    {
        clock_ = timeGetTime();
        FollowTheDialog();
        OnWorkersClock([&] { Step(host, source, spectrum, mustShow); });
    }
    // At the end of the run: the next one with as many workers at this size starts with the
    // hold-back this one found. Nothing to keep when they never drew or stopped.
    void KeepHoldBack() const
    {
        std::string error;
        if (measured_ && workers_.IsRunning() && std::fabs(heldBack_ - startedWith_) > 0.005)
            SaveHoldBack(size_, workers_.Count(), heldBack_, error);  // a guess: no harm if not
    }
    // Each frame shown from here: how much later than its sound, in seconds.
    void MeasureSync(std::vector<double>* offsets) { syncOffsets_ = offsets; }
    // The values the visible plug-in starts anew with reach the workers from the next frame.
    void Change(const PlayWorkers::Values& values) { Send(values, true); }
    // What the visible plug-in's dialog set, from the next frame: it runs on without a new
    // start, Speed and Follow music taken at once and the rest at its next start.
    void Keep(const PlayWorkers::Values& values) { Send(values, false); }

private:
    void Step(PluginHost& host, SoundSource& source, const uint8_t* spectrum, bool mustShow)
    {
        const uint32_t clock = clock_;
        const auto now = std::chrono::steady_clock::now();
        // The spectrum is of what is heard now; this frame's sound comes out that late.
        const Fed fed{now, syncOffsets_ ? source.HeldBackSeconds() : 0.0};
        source_ = &source;
        if (!workers_.IsRunning()) {
            host.Render(spectrum);
            NoteSync(fed);
            if (wanted_)
                KeepInput(clock, spectrum);
            if (wanted_ && frame_ == 1)
                Start();
            ++frame_;
            return;
        }
        std::string error;
        if (warming_) {
            // Each picture they hand over is of a frame already shown.
            PlayWorkers::Frame old;
            PlayWorkers::Got got;
            while ((got = workers_.Next(old, 0, error)) == PlayWorkers::Got::kFrame)
                warming_ = false;
            workers_.Release();
            host.Render(spectrum);
            NoteSync(fed);
            lastDrawn_ = frame_;
            fedAt_.push_back(fed);
            if (got == PlayWorkers::Got::kFailed)
                GiveUp(error);
            else if (!workers_.Feed(frame_, clock, spectrum, error))
                GiveUp(error);
            ++frame_;
            return;
        }
        PlayWorkers::Frame shown;
        PlayWorkers::Got got;
        bool full = false;
        for (;;) {
            // A full pipeline waits for its oldest frame, so the loop goes at the workers'
            // pace.
            full = workers_.Pending() >= workers_.Count();
            got = workers_.Next(shown, mustShow || full ? 5000 : 0, error);
            if (got != PlayWorkers::Got::kFrame || shown.number > lastDrawn_)
                break;
        }
        if (got == PlayWorkers::Got::kNone && full && !Interrupted()) {
            got = PlayWorkers::Got::kFailed;
            error = "a worker drew no frame for 5 s";
        }
        if (got == PlayWorkers::Got::kFailed) {
            GiveUp(error);
            host.Render(spectrum);
            NoteSync(fed);
            ++frame_;
            return;
        }
        std::optional<Fed> shownFed;
        if (got == PlayWorkers::Got::kFrame) {
            lg::SetPresentPicture(shown.rgba, static_cast<UINT>(shown.width),
                                  static_cast<UINT>(shown.height));
            shownFed = Lag(source, shown.number);
        } else if (mustShow) {
            lastDrawn_ = frame_;  // the workers are late: this one is drawn here
            shownFed = fed;
        }
        lg::SetDiscard(got == PlayWorkers::Got::kFrame || !mustShow);
        host.Render(spectrum);
        lg::SetDiscard(false);
        lg::SetPresentPicture(nullptr, 0, 0);
        if (shownFed)
            NoteSync(*shownFed);
        workers_.Release();
        fedAt_.push_back(fed);
        if (!workers_.Feed(frame_++, clock, spectrum, error))
            GiveUp(error);
    }
    // A frame's spectrum taken, and how far its sound was held back then.
    struct Fed {
        std::chrono::steady_clock::time_point at;
        double held;
    };
    struct Input {
        int64_t frame;  // -1: values
        uint32_t clock;
        std::vector<uint8_t> spectrum;
        PlayWorkers::Values values;
        bool restart;
    };
    // Speed and Follow music, moved in the open dialog, move the visible plug-in's camera
    // from its next frame: the workers' too.
    void FollowTheDialog()
    {
        const HWND dialog = lw::OpenDialog();
        if (dialog == nullptr || !(wanted_ || workers_.IsRunning())) {
            dialog_ = nullptr;
            return;
        }
        const bool opened = dialog != dialog_;
        dialog_ = dialog;
        PlayWorkers::Values moved;
        for (auto& [control, key, value] : liveSliders_) {
            if (GetDlgItem(dialog, control) == nullptr)
                continue;  // not the settings dialog
            const int now =
                static_cast<int>(SendDlgItemMessageA(dialog, control, TBM_GETPOS, 0, 0));
            if (!opened && now != value)
                moved.emplace_back(key, now);
            value = now;
        }
        Keep(moved);
    }
    void Send(const PlayWorkers::Values& values, bool restart)
    {
        std::string error;
        if (values.empty())
            return;
        if (workers_.IsRunning() &&
            !(restart ? workers_.Change(values, error) : workers_.Keep(values, error)))
            GiveUp(error);
        else if (wanted_ && !workers_.IsRunning())
            kept_.push_back({-1, 0, {}, values, restart});  // before they start
    }
    // The sound follows the picture: held back by how long a frame takes from its
    // spectrum to the screen, the median of the last frames, set again only when it is
    // off by most of a frame (each change plays the sound a little slower or faster).
    // Returns when the shown frame was fed.
    std::optional<Fed> Lag(SoundSource& source, int64_t shown)
    {
        const int64_t first = frame_ - static_cast<int64_t>(fedAt_.size());
        if (shown < first)
            return std::nullopt;
        while (first < shown && !fedAt_.empty() && frame_ - int64_t(fedAt_.size()) < shown)
            fedAt_.pop_front();
        if (fedAt_.empty())
            return std::nullopt;
        const Fed fed = fedAt_.front();
        lags_.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - fed.at).count());
        fedAt_.pop_front();
        if (lags_.size() < kLagFrames)
            return fed;
        std::nth_element(lags_.begin(), lags_.begin() + kLagFrames / 2, lags_.end());
        const double lag = lags_[kLagFrames / 2];
        lags_.clear();
        measured_ = true;
        // Off twice running, so that a slow moment of the machine costs the sound nothing.
        if (std::fabs(lag - heldBack_) <= 0.012) {
            offBy_ = 0;
        } else if (offBy_ != 0 && (offBy_ > 0) == (lag > heldBack_)) {
            heldBack_ = 0.5 * (lag + heldBack_ + offBy_);
            offBy_ = 0;
            source.HoldBack(heldBack_);
        } else {
            offBy_ = lag - heldBack_;
        }
        return fed;
    }
    // The frame fed at `fed` is on the screen now.
    void NoteSync(const Fed& fed)
    {
        if (syncOffsets_)
            syncOffsets_->push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - fed.at).count() -
                fed.held);
    }
    void KeepInput(uint32_t clock, const uint8_t* spectrum)
    {
        kept_.push_back(
            {frame_, clock, std::vector<uint8_t>(spectrum, spectrum + kSpectrumBands), {}, false});
    }
    void Start()
    {
        wanted_ = false;
        std::string error;
        bool ok = workers_.Start(setup_, error);
        for (const Input& input : kept_) {
            if (ok)
                ok = input.frame >= 0
                         ? workers_.Feed(input.frame, input.clock, input.spectrum.data(), error)
                     : input.restart ? workers_.Change(input.values, error)
                                     : workers_.Keep(input.values, error);
        }
        kept_.clear();
        if (!ok)
            GiveUp(error);
        warming_ = true;
    }
    // The visible plug-in has stepped every frame: it draws on from where they were.
    void GiveUp(const std::string& error)
    {
        Warn("the play workers stopped (" + error + "); drawing in this process");
        workers_.Stop();
        if (source_ && heldBack_ > 0)
            source_->HoldBack(0);
        heldBack_ = 0;
        wanted_ = false;
    }

    PlayWorkers::Setup setup_;
    PlayWorkers workers_;
    uint32_t clock_ = 0;  // the workers' plug-ins' now: their start's, then the last frame's
    HWND dialog_ = nullptr;
    struct LiveSlider {
        int control;
        const char* key;
        int value;  // where the open dialog's slider stood at the last frame
    };
    LiveSlider liveSliders_[2] = {{LUMOR_CONTROL_CAM_SPEED, LUMOR_KEY_CAM_SPEED, 0},
                                  {LUMOR_CONTROL_CAM_FOLLOW_MUSIC, LUMOR_KEY_CAM_FOLLOW_MUSIC, 0}};
    bool wanted_ = false;
    bool warming_ = false;
    std::vector<Input> kept_;  // inputs before the workers start
    int64_t frame_ = 0;
    int64_t lastDrawn_ = -1;  // the last frame the visible plug-in drew itself
    static constexpr size_t kLagFrames = 30;
    std::deque<Fed> fedAt_;  // of frames fed, not shown
    std::vector<double>* syncOffsets_ = nullptr;
    std::vector<double> lags_;  // seconds, since the last set
    double heldBack_ = 0;
    double startedWith_ = 0;
    bool measured_ = false;  // the lag has been measured at least once
    FrameSize size_;
    double offBy_ = 0;  // the last median's distance from heldBack_, when it was too far
    SoundSource* source_ = nullptr;
};

// The values of `now` that differ from `before`, as numbers.
PlayWorkers::Values ChangedValues(const PrivatePlugin::Values& before,
                                  const PrivatePlugin::Values& now)
{
    PlayWorkers::Values changed;
    for (const auto& [key, value] : now) {
        const auto was = before.find(key);
        if (!value.empty() && (was == before.end() || was->second != value))
            changed.emplace_back(key, std::atoi(value.c_str()));
    }
    return changed;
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

bool ReadVisualizationOption(HostOptions& options, VisualizationOptions& out)
{
    std::string text;
    if (options.Is("--shape")) {
        if (options.Value(text)) {
            out.shape = ParseShapeName(text);
            if (!out.shape)
                options.Fail("--shape must be one of " + ShapeOptionNames() + ", not '" + text +
                             "'");
        }
        return true;
    }
    if (options.Is("--cycle")) {
        double seconds = 0;
        if (options.SecondsValue(seconds)) {
            if (seconds < 1.0 || seconds > 86400.0)
                options.Fail("--cycle must be from 1 to 86400 seconds");
            out.cycleSeconds = seconds;
        }
        return true;
    }
    if (options.Is("--gain")) {
        if (options.Value(text)) {
            char* end = nullptr;
            const double db = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(db) ||
                db < kMinGainDb || db > kMaxGainDb)
                options.Fail("--gain must be a number of dB from -12 to 12, not '" + text + "'");
            else
                out.gainDb = db;
        }
        return true;
    }
    return false;
}

bool LoadPrivatePlugin(const std::string& pluginPath,
                       const std::vector<std::pair<const char*, int>>& overrides,
                       const VisualizationOptions& options, PrivatePlugin& copy, PluginHost& host,
                       std::string& error)
{
    if (!copy.Create(pluginPath, error))
        return false;
    for (const auto& [key, value] : overrides) {
        if (!copy.Set(key, value, error))
            return false;
    }
    if (options.shape && !copy.Set(LUMOR_KEY_OBJ_TYPE, *options.shape, error))
        return false;
    return copy.Load(host, error);
}

int PlayerKeyFor(int virtualKey)
{
    switch (virtualKey) {
    case VK_MEDIA_PLAY_PAUSE: return VK_SPACE;
    case VK_MEDIA_STOP: return 'V';
    case VK_MEDIA_NEXT_TRACK: return 'B';
    case VK_MEDIA_PREV_TRACK: return 'Z';
    case VK_VOLUME_UP: return VK_UP;
    case VK_VOLUME_DOWN: return VK_DOWN;
    case VK_VOLUME_MUTE: return 'M';
    default: return virtualKey;
    }
}

void HoldBackForPlayWorkers(SoundSource& source, const PrivatePlugin& copy)
{
    const FrameSize size = SettingsSize(copy.SettingsPath());
    if (const int workers = PlayWorkerCount(int64_t{size.width} * size.height); workers > 1)
        source.HoldBack(StartingHoldBack(size, workers));
}

namespace {

// One interactive run: the keys' state, the overlay, the frame and the loop around it.
class ViewerRun {
public:
    ViewerRun(PluginHost& host, SoundSource& source, PrivatePlugin& copy,
              const VisualizationOptions& options, FrameHook* hook)
        : host_(host), source_(source), copy_(copy), hook_(hook), screen_(&SteadySeconds),
          live_(source.Transport().live), keys_(KeysHelp(live_, FullScreenQuits(host)))
    {
        if (TakeFirstStart())
            screen_.ShowHelp(OnScreenDisplay::kFirstStartHelpSeconds);
        gain_.SetDb(options.gainDb ? *options.gainDb : LoadGain());
        if (options.cycleSeconds > 0)
            cycle_ = std::make_unique<ShapeCycle>(options.cycleSeconds, std::random_device{}());
        alternateFrames_.MeasureSync(options.syncOffsets);
    }

    int Run();

private:
    void DrawOverlay(UINT width, UINT height) const;
    void ChangeGain(bool up);
    void OnKey(int key);
    void OnChar(unsigned character);
    void Poll();
    void Retitle();
    void Frame();
    void SaveSnapshot();
    bool ChangeShape(int shape);
    void RunDialog();

    PluginHost& host_;
    SoundSource& source_;
    PrivatePlugin& copy_;
    FrameHook* hook_;
    OnScreenDisplay screen_;
    const bool live_;
    const std::vector<KeyHelpEntry> keys_;
    SpectrumGain gain_;
    bool gainSaveFailed_ = false;
    FrameRate frameRate_;
    bool showFrameRate_ = false;
    SnapshotWriter snapshots_;
    bool snapshotWanted_ = false;
    bool overlayHidden_ = false;
    std::optional<int> wantedShape_;
    std::unique_ptr<ShapeCycle> cycle_;
    OnsetDetector onsets_;
    // The key-down that typed '[' or ']' arrives after its character: the same press.
    double charKeyUntil_ = -1;
    AlternateFrames alternateFrames_;
    uint8_t spectrum_[kSpectrumBands] = {};
    std::string title_;
    bool hookQuit_ = false;
};

void ViewerRun::DrawOverlay(UINT width, UINT height) const
{
    if (overlayHidden_)
        return;
    const BandRect band = TopBand(width, height);
    switch (screen_.Visible()) {
    case OnScreenDisplay::Panel::kHelp: DrawKeysHelp(band, keys_); break;
    case OnScreenDisplay::Panel::kTrack: {
        const TransportState state = source_.Transport();
        // A device's name is as hostile as a tag.
        DrawTrackPanel(band, Escaped(source_.TrackLine()), TimeText(state),
                       MarksText(state, screen_.VolumeChanged()));
        break;
    }
    case OnScreenDisplay::Panel::kNotice: DrawNotice(band, screen_.Notice()); break;
    case OnScreenDisplay::Panel::kNone: break;
    }
    if (showFrameRate_)
        DrawCornerText(band, frameRate_.Text());
}

void ViewerRun::ChangeGain(bool up)
{
    gain_.SetDb(StepGain(gain_.Db(), up));
    screen_.ShowNotice("sensitivity " + GainText(gain_.Db()));
    std::string error;
    if (!SaveGain(gain_.Db(), error) && !gainSaveFailed_) {
        gainSaveFailed_ = true;  // said once: the run goes on either way
        Fail(error);
    }
}

void ViewerRun::OnKey(int key)
{
    key = PlayerKeyFor(key);
    if (screen_.OnKey(key))
        return;
    if (SteadySeconds() < charKeyUntil_) {
        charKeyUntil_ = -1;
        return;
    }
    if (auto shape = ShapeForKey(key, wantedShape_.value_or(ShapeOf(copy_)))) {
        wantedShape_ = shape;  // the loop restarts between frames
    } else if (key == 'F') {
        showFrameRate_ = !showFrameRate_;
    } else if (key == VK_F12) {
        snapshotWanted_ = true;
    } else {
        source_.OnKey(key);
    }
}

void ViewerRun::OnChar(unsigned character)
{
    if (character == '[' || character == ']') {
        ChangeGain(character == ']');
        charKeyUntil_ = SteadySeconds() + 0.25;
    }
    screen_.OnChar(character);
}

void ViewerRun::Poll()
{
    if (hook_ && !hookQuit_ && !hook_->OnFrame(host_)) {
        hookQuit_ = true;
        PostQuitMessage(0);  // also ends the settings dialog, if it is open
    }
}

void ViewerRun::Retitle()
{
    const std::string name = source_.Title();
    std::string now = name.empty() ? "Lumor" : "Lumor \u2014 " + Escaped(name);
    if (now != title_) {
        host_.SetTitle(now);
        title_ = now;
    }
}

void ViewerRun::Frame()
{
    Poll();
    source_.Spectrum(spectrum_);
    gain_.Apply(spectrum_);
    const double now = SteadySeconds();
    const bool onset = onsets_.Feed(spectrum_, now);
    if (cycle_ && !wantedShape_ && cycle_->Due(now, onset))
        wantedShape_ = cycle_->Next(ShapeOf(copy_));
    screen_.OnTransport(source_.Transport());
    const bool shoot = snapshotWanted_ && !snapshots_.Busy();
    if (shoot) {
        // The picture without the text over it: this one frame draws none.
        overlayHidden_ = true;
        lg::SetPresentCapture(true);
    }
    alternateFrames_.Frame(host_, source_, spectrum_, shoot);
    frameRate_.Frame(now);
    if (shoot) {
        snapshotWanted_ = false;
        overlayHidden_ = false;
        SaveSnapshot();
        lg::SetPresentCapture(false);
    }
    if (auto written = snapshots_.Take()) {
        if (written->ok) {
            Print("saved " + Shown(written->text) + "\n");
            screen_.ShowNotice("saved " +
                               Escaped(written->text.substr(written->text.find_last_of('/') + 1)));
        } else {
            Fail(Shown(written->text));
            screen_.ShowNotice("the picture was not saved");
        }
    }
    Retitle();
}

// The frame just presented, written on the snapshot writer's thread.
void ViewerRun::SaveSnapshot()
{
    std::vector<uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;
    if (!lg::TakePresentedFrame(rgba, width, height))
        return;
    const TransportState state = source_.Transport();
    snapshots_.Start(std::move(rgba), static_cast<int>(width), static_cast<int>(height),
                     SnapshotName(source_.TrackLine(), state.live
                                                           ? LocalTimeName()
                                                           : SnapshotTime(state.positionSeconds)));
}

// A new shape is a new start of the plug-in on the private settings; the camera's place
// lives in the module, so the camera goes on from where it was.
bool ViewerRun::ChangeShape(int shape)
{
    if (shape == ShapeOf(copy_)) {
        screen_.ShowNotice(ShapeTitle(shape));
        return true;
    }
    std::string error;
    if (!copy_.Set(LUMOR_KEY_OBJ_TYPE, shape, error)) {
        Fail(error);
        return true;
    }
    // The host keeps the window's place and size for the frame the plug-in makes anew;
    // full screen by F11 is the host's to give back.
    const bool fullScreen =
        host_.FrameWindow() && lw::IsFullScreen(host_.FrameWindow()) && !FullScreenQuits(host_);
    // Where the workers start anew too, after the last frame they were given.
    bool started = false;
    alternateFrames_.OnWorkersClock([&] {
        host_.Quit();
        started = host_.Init();
    });
    if (!started)
        return false;
    if (fullScreen && host_.FrameWindow() && !lw::IsFullScreen(host_.FrameWindow()))
        host_.ToggleFullScreen();
    alternateFrames_.Change({{LUMOR_KEY_OBJ_TYPE, shape}});
    title_.clear();
    screen_.ShowNotice(ShapeTitle(shape));
    if (cycle_)
        cycle_->Restart(SteadySeconds());
    return true;
}

// The dialog is modal; the picture keeps moving under it. A quit message ends the dialog
// and then the loop. It saves into the private copy; what it changed there is the user's
// to keep.
void ViewerRun::RunDialog()
{
    const PrivatePlugin::Values before = copy_.Read();
    host_.Config([&] {
        Frame();
        if (Interrupted())
            PostQuitMessage(0);
    });
    std::string error;
    if (!copy_.KeepChanges(before, error))
        Fail(error);
    // The workers have had Speed and Follow music as they moved; the rest they keep for
    // their next start, as the visible plug-in does.
    alternateFrames_.Keep(ChangedValues(before, copy_.Read()));
    title_.clear();
}

int ViewerRun::Run()
{
    OverlayScope overlay([this](UINT width, UINT height) { DrawOverlay(width, height); });
    host_.SetListener({[this](int key) { OnKey(key); },
                       [this](const std::string& path) { source_.OnDrop(path); },
                       [this](unsigned character) { OnChar(character); }});
    const std::optional<WindowPlace> keptPlace = LoadWindowPlace();
    host_.SetKeptPlace(keptPlace);
    // Capture cannot hold back what other programs play, so it keeps to one process.
    const int workers = live_ ? 1 : PlayWorkerCount(copy_.SettingsPath());
    if (workers > 1)
        alternateFrames_.Prepare(copy_, source_, workers);
    bool started = false;
    alternateFrames_.OnWorkersClock([&] { started = host_.Init(); });
    if (!started) {
        host_.Quit();
        host_.SetListener({});
        return Fail("the plug-in could not open its window");
    }
    source_.Begin();
    // The time counts from the first picture, not from a start that may take a while.
    if (cycle_)
        cycle_->Restart(SteadySeconds());
    // Without vsync (no display, or a driver that ignores it) the loop would spin.
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    while (!Interrupted() && !hookQuit_ && host_.PumpMessages() && !source_.Finished()) {
        if (host_.TakeConfigRequest()) {
            RunDialog();
            continue;
        }
        if (wantedShape_) {
            const int shape = *std::exchange(wantedShape_, std::nullopt);
            if (!ChangeShape(shape)) {
                host_.Quit();
                host_.SetListener({});
                return Fail("the plug-in could not open its window");
            }
            next = Clock::now();
        }
        if (!lw::IsOnScreen(host_.OutputWindow())) {
            // Minimized or unmapped: nothing is drawn, and the loop wakes only to keep the
            // music going on, the title true and the keys answered.
            Poll();
            Retitle();
            std::this_thread::sleep_for(kHiddenPeriod);
            next = Clock::now();
            continue;
        }
        Frame();
        next += period;
        auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else if (now - next > period * 4)
            next = now;  // far behind (a slow frame, a dialog): do not race to catch up
    }
    alternateFrames_.KeepHoldBack();
    host_.Quit();
    host_.SetListener({});
    KeepWindowPlace(host_, keptPlace);
    return kExitOk;
}

}  // namespace

int RunVisualization(PluginHost& host, SoundSource& source, PrivatePlugin& copy,
                     const VisualizationOptions& options, FrameHook* hook)
{
    return ViewerRun(host, source, copy, options, hook).Run();
}

}  // namespace lumor
