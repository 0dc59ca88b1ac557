#pragma once

#include "host/audio/SampleHistory.h"
#include "host/audio/SampleStream.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace lumor {

// Plays a stream through the default SDL audio output. The device's callback reads the
// stream a buffer at a time, so only the device's buffer and a short history are held.
// Works with SDL's dummy driver; with no audio device at all Open fails with a clear error.
class AudioPlayer {
public:
    // Frames of the past kept: the spectrum's window plus any device buffer SDL gives.
    static constexpr size_t kHistoryFrames = 1 << 15;

    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the output for the stream's rate, paused at the start. The stream must be at
    // its start and outlive the player (or its Close).
    bool Open(SampleStream& stream, std::string& error);
    void Close();
    bool IsOpen() const { return device_ != 0; }

    // Starts from the current position (the start after Open or Stop, or after the end was
    // reached).
    void Play();
    void Pause();
    void Resume();
    // Pauses and rewinds to the start.
    void Stop();
    // Clamped to the stream.
    void Seek(double seconds);

    bool IsPlaying() const;
    bool IsFinished() const;

    // The sample being heard now: what was handed to the device minus what the device
    // still holds, clamped to the stream.
    int64_t HeardSample() const;
    double HeardSeconds() const;
    // The output buffer's duration, as the device set-up stated it.
    double LatencySeconds() const;
    // The stream's stated length; 0 when it does not know it.
    double LengthSeconds() const;
    // The mono mix of the `count` frames before the one heard now; silence where none.
    void RecentMono(float* out, size_t count) const;

    // A factor on what is played (never on what the spectrum sees), 0..1.
    void SetGain(float gain);
    // Why the stream ended early, when it did: one line.
    std::string StreamError() const;

private:
    static void Callback(void* user, uint8_t* stream, int length);
    void Fill(float* out, int frames);
    int64_t Heard() const;  // caller holds mutex_
    void SeekLocked(int64_t frame);

    SampleStream* stream_ = nullptr;
    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    int rate_ = 0;
    int bufferFrames_ = 0;

    mutable std::mutex mutex_;
    SampleHistory history_{kHistoryFrames};  // the stream is at history_.End()
    int64_t position_ = 0;                   // next frame handed to the device; may pass the end
    int64_t basePosition_ = 0;               // heard at baseTicks_
    uint64_t baseTicks_ = 0;
    bool playing_ = false;
    int64_t endFrame_ = -1;  // known once the stream has ended
    std::string streamError_;
    float gain_ = 1.0f;
};

}  // namespace lumor
