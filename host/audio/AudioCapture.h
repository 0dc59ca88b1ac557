#pragma once

#include "host/audio/PulseSources.h"
#include "host/audio/SampleHistory.h"
#include "host/audio/SoundSource.h"
#include "host/audio/SpectrumAnalyzer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumor {

// Live input from an SDL capture device, heard as it arrives; a ring keeps the recent
// frames the spectrum is taken from.
class AudioCapture : public SoundSource {
public:
    static constexpr size_t kRingSize = 1 << 16;

    AudioCapture() = default;
    ~AudioCapture() override;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    struct Device {
        std::string name;        // as SDL names it, and opens it by
        std::string serverName;  // the sound server's own name for it; empty when unknown
    };

    // Capture devices, with the sound server's monitor sources where it offers them and
    // its names for them where it tells them. SDL reads the hint that adds monitors when
    // its audio subsystem starts, so list and open capture before anything else starts
    // SDL audio.
    static std::vector<Device> ListDevices();

    // Gives each of SDL's `names` the server name of the source described so; where
    // several sources share a description, they pair up in order.
    static std::vector<Device> WithServerNames(const std::vector<std::string>& names,
                                               const std::vector<PulseSources::Source>& sources);

    // The device `wanted` names among `devices`, by either of its names: the exact name,
    // else the one device with a name it equals or begins with, ignoring case. Sets
    // `chosen` to the SDL name; false with one line when none or several do.
    static bool MatchDevice(const std::vector<Device>& devices, const std::string& wanted,
                            std::string& chosen, std::string& error);

    // Empty name: the default output's monitor if there is one, else the default
    // capture device. Otherwise as MatchDevice finds it. Starts capturing at once.
    bool Open(const std::string& name, std::string& error);
    void Close();
    bool IsOpen() const { return device_ != 0; }

    // The device actually opened ("default" when SDL chose it).
    int SampleRate() const { return rate_; }
    // Frames received since Open.
    int64_t TotalSamples() const;

    // The mono mix of the newest `count` frames, oldest first; zeros before anything arrived.
    void Latest(float* out, size_t count) const;

    // What another player on the desktop plays, "artist – title", named instead of the
    // device; empty names the device again. Each change shows in the top band.
    void SetNowPlaying(const std::string& line);

    void Spectrum(uint8_t out[kSpectrumBands]) override;
    // Never ends. Watches the device: when it goes away, that is said once and capture
    // follows the default device, until the one chosen comes back.
    bool Finished() override;
    std::string Title() const override
    {
        return nowPlaying_.empty() ? "live: " + deviceName_ : nowPlaying_;
    }
    std::string TrackLine() const override
    {
        return !nowPlaying_.empty() ? nowPlaying_ : !notice_.empty() ? notice_ : deviceName_;
    }
    TransportState Transport() const override;

private:
    static void Callback(void* user, uint8_t* stream, int length);
    void Push(const float* stereo, int frames);
    // Opens `chosen` (empty: SDL's default) in place of the device open now.
    bool OpenDevice(const std::string& chosen, std::string& error);
    void CloseDevice();
    void Watch();

    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    int rate_ = 0;
    std::string deviceName_;
    std::string nowPlaying_;
    std::string chosen_;      // what the user named, as SDL names it; empty: the default
    bool following_ = false;  // on the default while the chosen device is gone
    std::string notice_;      // what the band says of that
    uint32_t lastWatch_ = 0;  // SDL ticks
    uint64_t changes_ = 0;
    SpectrumAnalyzer analyzer_;

    mutable std::mutex mutex_;
    SampleHistory history_{kRingSize};
};

}  // namespace lumor
