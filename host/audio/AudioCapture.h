#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumor {

// Live input from an SDL capture device into a ring of recent mono samples.
class AudioCapture {
public:
    static constexpr size_t kRingSize = 1 << 16;

    AudioCapture() = default;
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Capture devices by name, with the sound server's monitor sources where it
    // offers them. SDL reads the hint that adds monitors when its audio subsystem
    // starts, so list and open capture before anything else starts SDL audio.
    static std::vector<std::string> ListDevices();

    // Empty name: the default output's monitor if there is one, else the default
    // capture device. Starts capturing at once.
    bool Open(const std::string& name, std::string& error);
    void Close();
    bool IsOpen() const { return device_ != 0; }

    // The device actually opened ("default" when SDL chose it).
    const std::string& DeviceName() const { return deviceName_; }
    int SampleRate() const { return rate_; }
    // Mono samples received since Open.
    int64_t TotalSamples() const;

    // The newest `count` samples, oldest first; zeros before anything arrived.
    void Latest(float* out, size_t count) const;

private:
    static void Callback(void* user, uint8_t* stream, int length);
    void Push(const float* stereo, int frames);

    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    int rate_ = 0;
    std::string deviceName_;

    mutable std::mutex mutex_;
    std::vector<float> ring_ = std::vector<float>(kRingSize, 0.0f);
    int64_t total_ = 0;
};

}  // namespace lumor
