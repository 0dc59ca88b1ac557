/*
 * Captures live stereo sound through SDL and hands out its newest frames and their spectrum. Open
 * turns the wanted name into one SDL knows and opens that device; from then on SDL's audio thread
 * runs Callback, which pushes frames into history_, while Latest and TotalSamples read it, all
 * under mutex_. Finished drives Watch, which reopens a lost device or moves to another and later
 * returns to the chosen one. The SDL audio subsystem stays started from Open to Close, across
 * those changes of device.
 */
#include "host/audio/AudioCapture.h"

#include "host/app/Console.h"
#include "host/app/ShownText.h"
#include "host/audio/SampleStream.h"
#include "host/audio/SdlAudio.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lumor {
namespace {

const char kMonitorPrefix[] = "Monitor of ";

// SDL reads the hint when its audio subsystem starts, so set it before every start.
bool StartAudio(std::string& error)
{
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    return StartSdlAudio("cannot start audio capture", error);
}

std::vector<std::string> CaptureNames()
{
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        // The string belongs to SDL and may go at the next detection of devices, so it is copied.
        if (const char* name = SDL_GetAudioDeviceName(i, 1))
            names.emplace_back(name);
    }
    return names;
}

bool IsMonitor(const std::string& name)
{
    return name.rfind(kMonitorPrefix, 0) == 0;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The monitor of the default output: by name where SDL tells the default output,
// else the only monitor there is.
std::string DefaultMonitor(const std::vector<std::string>& names)
{
    char* output = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&output, &spec, 0) == 0 && output) {
        // An output "Speakers" is looked for as "Monitor of Speakers"; without such a name the
        // count below decides.
        const std::string wanted = std::string(kMonitorPrefix) + output;
        SDL_free(output);
        for (const std::string& name : names) {
            if (name == wanted)
                return name;
        }
    }
    std::string found;
    int monitors = 0;
    for (const std::string& name : names) {
        if (IsMonitor(name)) {
            ++monitors;
            found = name;
        }
    }
    // With two or more monitors there is no telling which is meant; the empty name makes
    // OpenDevice take SDL's default capture device.
    return monitors == 1 ? found : std::string();
}

}  // namespace

AudioCapture::~AudioCapture()
{
    Close();
}

std::vector<AudioCapture::Device>
AudioCapture::WithServerNames(const std::vector<std::string>& names,
                              const std::vector<PulseSources::Source>& sources)
{
    std::vector<Device> devices;
    // A source is given away once: two devices both described "USB Mic" get the first and the
    // second such source, not the same one twice.
    std::vector<bool> taken(sources.size(), false);
    for (const std::string& name : names) {
        Device device{name, {}};
        for (size_t i = 0; i < sources.size(); ++i) {
            if (!taken[i] && sources[i].description == name) {
                taken[i] = true;
                device.serverName = sources[i].name;
                break;
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

bool AudioCapture::MatchDevice(const std::vector<Device>& devices, const std::string& wanted,
                               std::string& chosen, std::string& error)
{
    // An exact match by either name wins at once, even where other devices match when case is
    // ignored.
    for (const Device& device : devices) {
        if (device.name == wanted || (!device.serverName.empty() && device.serverName == wanted)) {
            chosen = device.name;
            return true;
        }
    }
    // Each device once, by the name that matched: SDL's where both did.
    struct Candidate {
        const Device* device;
        const std::string* label;
    };
    const std::string key = Lower(wanted);
    std::vector<Candidate> equal;
    std::vector<Candidate> prefixed;
    for (const Device& device : devices) {
        const std::string* equalLabel = nullptr;
        const std::string* prefixLabel = nullptr;
        // The SDL name comes last so that it replaces the server name as label when both match in
        // the same way.
        for (const std::string* label : {&device.serverName, &device.name}) {
            if (label->empty())
                continue;
            const std::string lower = Lower(*label);
            // An empty key is a prefix of every name, so it is kept from matching that way.
            if (lower == key)
                equalLabel = label;
            else if (!key.empty() && lower.rfind(key, 0) == 0)
                prefixLabel = label;
        }
        if (equalLabel)
            equal.push_back({&device, equalLabel});
        else if (prefixLabel)
            prefixed.push_back({&device, prefixLabel});
    }
    // Prefixes count only when no name is equal: "usb mic" picks "USB Mic" although "USB Mic 2"
    // begins with it too, while "usb" fits both and is refused with both listed.
    const std::vector<Candidate>& found = equal.empty() ? prefixed : equal;
    if (found.size() == 1) {
        chosen = found.front().device->name;
        return true;
    }
    if (found.empty()) {
        error = "no capture device named \"" + wanted + "\" (see 'lumor devices')";
    } else {
        error = "\"" + wanted + "\" names several capture devices:";
        for (size_t i = 0; i < found.size(); ++i)
            error += (i ? ", \"" : " \"") + *found[i].label + "\"";
    }
    return false;
}

std::vector<AudioCapture::Device> AudioCapture::ListDevices()
{
    std::string error;
    if (!StartAudio(error))
        return {};
    const std::vector<std::string> names = CaptureNames();
    // Balances StartAudio; the names are copies and outlive the subsystem.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (names.empty())
        return {};
    return WithServerNames(names, PulseSources::List());
}

bool AudioCapture::Open(const std::string& name, std::string& error)
{
    Close();
    if (!StartAudio(error))
        return false;
    // Set before anything else can fail, so that Close on the error paths below also quits the
    // subsystem.
    ownsSubsystem_ = true;

    const std::vector<std::string> names = CaptureNames();
    std::string chosen;
    if (name.empty()) {
        chosen = DefaultMonitor(names);
    } else if (std::find(names.begin(), names.end(), name) != names.end()) {
        chosen = name;  // SDL's own name: no need to ask the server
    } else if (!MatchDevice(WithServerNames(names, PulseSources::List()), name, chosen, error)) {
        Close();
        return false;
    }

    if (!OpenDevice(chosen, error)) {
        Close();
        return false;
    }
    // A monitor found for an empty name is kept here as well, so Watch returns to it as to a named
    // device.
    chosen_ = chosen;
    return true;
}

bool AudioCapture::OpenDevice(const std::string& chosen, std::string& error)
{
    CloseDevice();
    SDL_AudioSpec want = {};
    want.freq = kDefaultSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &AudioCapture::Callback;
    want.userdata = this;
    SDL_AudioSpec have = {};
    // Only the rate may differ from what was asked; SDL converts format and channels, so Callback
    // can count on stereo floats. The device opens paused, which lets the history be reset before
    // the first frames arrive.
    device_ = SDL_OpenAudioDevice(chosen.empty() ? nullptr : chosen.c_str(), 1, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        error = "cannot open capture device " +
                (chosen.empty() ? std::string("(default)") : chosen) + ": " + SDL_GetError();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        rate_ = have.freq;
        history_.Reset(0);
    }
    deviceName_ = chosen.empty() ? "default" : chosen;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioCapture::CloseDevice()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
}

// A live source has no end. Watch runs only from here, so a lost device is noticed only while this
// is being called.
bool AudioCapture::Finished()
{
    Watch();
    return false;
}

void AudioCapture::Watch()
{
    // A few looks a second: each one asks the sound server.
    const uint32_t now = SDL_GetTicks();
    // The unsigned difference stays right when the tick counter wraps: from 4294967200 to 100 is
    // 196 ms.
    if (!ownsSubsystem_ || now - lastWatch_ < 250)
        return;
    lastWatch_ = now;
    // SDL reports an open device that was disconnected as stopped; device_ is 0 after a reopen
    // failed.
    const bool lost = device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
    if (!lost && !following_)
        return;
    const std::vector<std::string> names = CaptureNames();
    const bool chosenHere =
        !chosen_.empty() && std::find(names.begin(), names.end(), chosen_) != names.end();
    std::string error;
    if (following_ && chosenHere) {
        // If this fails, device_ is 0 and following_ stays set, so the next look tries the chosen
        // device again.
        if (OpenDevice(chosen_, error)) {
            following_ = false;
            notice_.clear();
            ++changes_;
        }
        return;
    }
    if (!lost)
        return;
    // Both this name and the test below are taken before OpenDevice, which changes deviceName_ and
    // device_. Since device_ is 0 after a failed attempt, the retries do not repeat the message.
    const std::string gone = deviceName_;
    // The first loss is said; a follower that goes too is followed in silence.
    const bool say = !following_ && device_ != 0;
    if (OpenDevice(chosenHere ? chosen_ : DefaultMonitor(names), error)) {
        // Only a device that was chosen and is missing is waited for; one that could be reopened
        // under its own name is not being followed.
        following_ = !chosen_.empty() && !chosenHere;
        notice_ = gone + " went away; capturing from " + deviceName_;
    } else {
        following_ = !chosen_.empty();
        notice_ = gone + " went away; no capture device";
    }
    if (say) {
        Fail(Shown(notice_));
        ++changes_;
    }
}
// The device is closed before its subsystem. ownsSubsystem_ lets the subsystem be quit once per
// start, so Open and the destructor can call this whether or not anything is open.
void AudioCapture::Close()
{
    CloseDevice();
    if (ownsSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
    }
    deviceName_.clear();
    chosen_.clear();
    following_ = false;
    notice_.clear();
}

void AudioCapture::Callback(void* user, uint8_t* stream, int length)
{
    // length is in bytes and a frame is two floats: 4096 bytes make 512 frames.
    static_cast<AudioCapture*>(user)->Push(reinterpret_cast<const float*>(stream),
                                           length / static_cast<int>(2 * sizeof(float)));
}

void AudioCapture::Push(const float* stereo, int frames)
{
    std::lock_guard lock(mutex_);
    history_.Push(stereo, frames);
}

int64_t AudioCapture::TotalSamples() const
{
    std::lock_guard lock(mutex_);
    return history_.End();
}

void AudioCapture::Latest(float* out, size_t count) const
{
    std::lock_guard lock(mutex_);
    history_.Mono(history_.End(), out, count);
}

void AudioCapture::Spectrum(uint8_t out[kSpectrumBands])
{
    float window[SpectrumAnalyzer::kWindowSize];
    // The window is copied under the lock and analysed after it is released, so the audio thread
    // does not wait for the analysis.
    Latest(window, SpectrumAnalyzer::kWindowSize);
    analyzer_.Compute(window, SpectrumAnalyzer::kWindowSize, SpectrumAnalyzer::kWindowSize, out);
}

void AudioCapture::SetNowPlaying(const std::string& line)
{
    // A repeated line is no change, so callers may set it as often as they like without raising
    // changes_.
    if (line == nowPlaying_)
        return;
    nowPlaying_ = line;
    ++changes_;
}

TransportState AudioCapture::Transport() const
{
    TransportState state;
    state.live = true;
    state.changes = changes_;
    return state;
}

}  // namespace lumor
