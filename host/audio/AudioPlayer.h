#pragma once

#include "host/audio/SampleHistory.h"
#include "host/audio/SampleStream.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumor {

// Plays streams through the default SDL audio output. One device is opened with the first
// stream and kept until Close, since closing and opening it costs seconds of silence on
// some sound servers; a stream of another rate is resampled into it. A stream queued
// behind the current one follows it in the same device buffer, so songs join with the
// silence their files hold and no more. The device's callback reads the streams a
// buffer at a time, so only the device's buffer and a short history are held.
// Works with SDL's dummy driver; with no audio device at all Open fails with a clear error.
class AudioPlayer {
public:
    // Frames of the past kept: the spectrum's window plus any device buffer SDL gives.
    static constexpr size_t kHistoryFrames = 1 << 15;

    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Makes the stream the one played, paused at its start, in place of any other (and of
    // any queued). The device opens on the first call. The stream must be at its start
    // and outlive the player (or its Close, or its replacement).
    bool Open(SampleStream& stream, std::string& error);
    // The stream to go on with when the current one ends, at its start; it must outlive
    // its use as Open's does. Replaces any queued before.
    bool Queue(SampleStream& next, std::string& error);
    // Takes the queued stream back; false when there was none left to take, because the
    // player has already gone on to it (or nothing was queued).
    bool Unqueue();
    // How many times the player has gone on to a queued stream; that stream is then the
    // current one, playing.
    uint64_t Advances() const;
    // Why the stream before the last advance ended early, when it did; one line.
    std::string AdvanceError() const;
    // Forgets the streams, with the device kept: it plays silence until the next Open.
    void Release();
    // Stops the device and forgets the streams.
    void Close();
    bool IsOpen() const;
    // The rate the device runs at, once open: every position and length is in its frames.
    int OutputRate() const;

    // Starts from the current position (the start after Open or Stop, or after the end was
    // reached).
    void Play();
    void Pause();
    // Pauses and rewinds to the start.
    void Stop();
    // Clamped to the stream.
    void Seek(double seconds);

    bool IsPlaying() const;
    bool IsFinished() const;

    // The frame being heard now: what was handed to the device minus what the device
    // still holds, clamped to the stream.
    int64_t HeardSample() const;
    double HeardSeconds() const;
    // The output buffer's duration, as the device set-up stated it.
    double LatencySeconds() const;
    // How long what is handed to the device now comes out after it: what the delay line
    // holds at the last buffer, which follows SetDelay by degrees.
    double HeldBackSeconds() const;
    // The stream's stated length; 0 when it does not know it.
    double LengthSeconds() const;
    // The mono mix of the `count` frames before the one heard now; silence where none.
    void RecentMono(float* out, size_t count) const;

    // A factor on what is played (never on what the spectrum sees), 0..1.
    void SetGain(float gain);
    // Holds what is played back by `seconds` (0: none) while every position is still told
    // as it would be heard without it: a picture shown that much after its spectrum was
    // taken goes with its sound. Set before the first sound, it is silence before it;
    // later, it is reached gradually, the sound played 1% slower or faster meanwhile.
    void SetDelay(double seconds);
    // Why the stream ended early, when it did: one line.
    std::string StreamError() const;

    // A stream as the device hears it: at the device's rate, through a resampler when the
    // stream has another.
    class Input;

private:
    static void Callback(void* user, uint8_t* stream, int length);
    bool OpenDevice(int rate, std::string& error);
    void Fill(float* out, int frames);
    void HoldBack(float* out, int frames);  // caller holds mutex_
    int64_t Heard() const;                  // caller holds mutex_
    void SeekLocked(int64_t frame);

    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    int rate_ = 0;
    int bufferFrames_ = 0;

    mutable std::mutex mutex_;
    std::unique_ptr<Input> input_;
    std::unique_ptr<Input> queued_;
    SampleHistory history_{kHistoryFrames};  // the input is at history_.End()
    int64_t position_ = 0;                   // next frame handed to the device; may pass the end
    int64_t basePosition_ = 0;               // heard at baseTicks_
    uint64_t baseTicks_ = 0;
    bool playing_ = false;
    int64_t endFrame_ = -1;  // known once the stream has ended
    std::string streamError_;
    std::string advanceError_;
    uint64_t advances_ = 0;
    float gain_ = 1.0f;
    size_t delayFrames_ = 0;
    std::deque<float> delayLine_;  // what was played, not yet out, oldest first
    double readAt_ = 0;            // the next frame out, in the line
    bool soundOut_ = false;        // a stream's frames have gone to the device
};

}  // namespace lumor
