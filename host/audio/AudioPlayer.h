#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "host/audio/AudioClip.h"

namespace lumor {

// Plays an AudioClip through the default SDL audio output. The clip must outlive
// the player. Works with SDL's dummy driver; with no audio device at all Open
// fails with a clear error.
class AudioPlayer {
public:
    AudioPlayer() = default;
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the output for the clip's rate, paused at the start.
    bool Open(const AudioClip& clip, std::string& error);
    void Close();
    bool IsOpen() const { return device_ != 0; }

    // Starts from the current position (the start after Open or Stop, or after
    // the end was reached).
    void Play();
    void Pause();
    void Resume();
    // Pauses and rewinds to the start.
    void Stop();
    // Clamped to the clip.
    void Seek(double seconds);

    bool IsPlaying() const;
    bool IsFinished() const;

    // The sample being heard now: what was handed to the device minus what the
    // device still holds, clamped to the clip.
    int64_t HeardSample() const;
    double HeardSeconds() const;
    // The output buffer's duration, as the device set-up stated it.
    double LatencySeconds() const;

    const AudioClip* Clip() const { return clip_; }

private:
    static void Callback(void* user, uint8_t* stream, int length);
    void Fill(float* out, int frames);
    int64_t Heard() const;  // caller holds mutex_

    const AudioClip* clip_ = nullptr;
    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    int rate_ = 0;
    int bufferFrames_ = 0;

    mutable std::mutex mutex_;
    int64_t position_ = 0;     // next frame handed to the device; may pass the end
    int64_t basePosition_ = 0; // heard at baseTicks_
    uint64_t baseTicks_ = 0;
    bool playing_ = false;
};

}  // namespace lumor
