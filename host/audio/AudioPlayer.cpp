/*
 * Plays a SampleStream through an SDL device and estimates which frame is being heard. SDL's audio
 * thread calls Fill, which reads the stream and keeps what it read in history_; the control
 * methods run on other threads and share all of this under mutex_. position_ is the next frame to
 * queue, while basePosition_ and baseTicks_ mark where and when the newest buffer began, and Heard
 * works from those two. Open must come first. The stream is held by pointer, so it has to outlive
 * playback until Close.
 */
#include "host/audio/AudioPlayer.h"

#include "host/audio/SdlAudio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumor {
namespace {
// About 23 ms at 44100 Hz.
constexpr int kBufferFrames = 1024;
constexpr int kChannels = 2;

uint64_t Now()
{
    return SDL_GetPerformanceCounter();
}
}  // namespace

AudioPlayer::AudioPlayer() = default;
AudioPlayer::~AudioPlayer()
{
    Close();
}

bool AudioPlayer::Open(SampleStream& stream, std::string& error)
{
    Close();
    // Only a length of exactly 0 is refused; a negative one means unknown and can still be played.
    if (stream.SampleRate() <= 0 || stream.LengthFrames() == 0) {
        error = "cannot play: the audio is empty";
        return false;
    }
    if (!StartSdlAudio("cannot open audio output", error))
        return false;
    ownsSubsystem_ = true;

    SDL_AudioSpec want = {};
    want.freq = stream.SampleRate();
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kBufferFrames;
    want.callback = &AudioPlayer::Callback;
    want.userdata = this;
    SDL_AudioSpec have = {};
    // SDL converts to whatever the device wants, so the callback always sees the stream's format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("cannot open audio output: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
        return false;
    }
    // SDL opens a device paused, so Fill does not run until Play or Resume, after these fields are
    // set.
    std::lock_guard lock(mutex_);
    stream_ = &stream;
    rate_ = have.freq;
    bufferFrames_ = have.samples > 0 ? have.samples : kBufferFrames;
    history_.Reset(0);
    position_ = basePosition_ = 0;
    baseTicks_ = Now();
    playing_ = false;
    endFrame_ = -1;
    streamError_.clear();
    return true;
}

void AudioPlayer::Close()
{
    // The device is closed before mutex_ is taken. Fill needs that mutex, so holding it while SDL
    // waits for the callback would deadlock.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for the callback to return
        device_ = 0;
    }
    if (ownsSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
    }
    std::lock_guard lock(mutex_);
    stream_ = nullptr;
    playing_ = false;
    position_ = basePosition_ = 0;
    endFrame_ = -1;
}

void AudioPlayer::Callback(void* user, uint8_t* stream, int length)
{
    auto* self = static_cast<AudioPlayer*>(user);
    // SDL gives the length in bytes: 8192 bytes are 1024 stereo frames of 4-byte floats.
    self->Fill(reinterpret_cast<float*>(stream),
               length / static_cast<int>(sizeof(float) * kChannels));
}

void AudioPlayer::Fill(float* out, int frames)
{
    std::lock_guard lock(mutex_);
    int64_t done = 0;
    while (done < frames && stream_) {
        float* to = out + 2 * done;
        const int64_t want = frames - done;
        const int64_t at = position_ + done;
        int64_t got = 0;
        if (at < history_.End()) {
            // What a pause left queued but unheard is played from the history.
            got = history_.Stereo(std::max(at, history_.Begin()), to, want);
        } else if (endFrame_ < 0) {
            std::string error;
            got = stream_->Read(to, want, error);
            if (got < 0)
                streamError_ = error;
            if (got <= 0) {
                // A read error ends playback just as the real end does, with streamError_ telling
                // them apart.
                endFrame_ = history_.End();
                break;
            }
            history_.Push(to, got);
        } else {
            break;
        }
        done += got;
    }
    // Applied after the samples went into history_, so the history stays at full level and a
    // replay is not scaled twice.
    if (gain_ != 1.0f) {
        for (int64_t i = 0; i < 2 * done; ++i)
            out[i] *= gain_;
    }
    std::memset(out + 2 * done, 0, sizeof(float) * 2 * static_cast<size_t>(frames - done));
    // This buffer starts sounding once the one before it has played out.
    basePosition_ = position_;
    baseTicks_ = Now();
    bufferFrames_ = frames;
    // Advances by the whole buffer, silence included, so position_ can pass the end; Heard caps
    // that at endFrame_.
    position_ += frames;
}

// The caller holds mutex_. With a base of 44100 at 44100 Hz, 10 ms after the buffer began gives
// 44541. The elapsed part is capped at one buffer, so a late callback cannot push the estimate
// past what was queued.
int64_t AudioPlayer::Heard() const
{
    int64_t heard = basePosition_;
    if (playing_) {
        const double elapsed =
            static_cast<double>(Now() - baseTicks_) / SDL_GetPerformanceFrequency();
        heard += std::min<int64_t>(static_cast<int64_t>(elapsed * rate_), bufferFrames_);
    }
    heard = std::max<int64_t>(heard, 0);
    return endFrame_ >= 0 ? std::min(heard, endFrame_) : heard;
}

// The caller holds mutex_ and has checked that the device is open, which means stream_ is set.
// endFrame_ stays negative until the end is known.
void AudioPlayer::SeekLocked(int64_t frame)
{
    frame = std::max<int64_t>(frame, 0);
    if (endFrame_ >= 0) {
        frame = std::min(frame, endFrame_);
    } else if (stream_->LengthFrames() > 0 && frame >= stream_->LengthFrames()) {
        // To the end: nothing is left to read.
        frame = stream_->LengthFrames();
        // Emptying the history at the end frame makes the range test below succeed without a
        // stream seek.
        history_.Reset(frame);
        endFrame_ = frame;
    }
    if (frame >= history_.Begin() && frame <= history_.End()) {
        // Within what was read: no need to ask the stream.
        position_ = basePosition_ = frame;
    } else {
        std::string error;
        if (stream_->Seek(frame, error)) {
            history_.Reset(frame);
            endFrame_ = -1;
        } else {
            // A failed seek leaves the player finished at the end of what was read, rather than
            // reading on from an unknown place.
            streamError_ = error;
            endFrame_ = history_.End();
            frame = std::min(frame, endFrame_);
        }
        position_ = basePosition_ = frame;
    }
    baseTicks_ = Now();
}

// Starts over when the end has been heard; otherwise goes back to the heard frame, so audio queued
// but not yet heard comes from the history.
void AudioPlayer::Play()
{
    if (!device_)
        return;
    {
        std::lock_guard lock(mutex_);
        const int64_t heard = Heard();
        if (endFrame_ >= 0 && heard >= endFrame_)
            SeekLocked(0);
        else
            position_ = basePosition_ = heard;
        baseTicks_ = Now();
        playing_ = true;
    }
    SDL_PauseAudioDevice(device_, 0);
}

void AudioPlayer::Pause()
{
    if (!device_)
        return;
    // SDL runs the callback under its own device lock, which pausing also takes. Calling this with
    // mutex_ held could deadlock against Fill.
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(mutex_);
    if (!playing_)
        return;
    // Resume from what was heard, not from what was queued ahead of it.
    position_ = basePosition_ = Heard();
    // Cleared only after Heard, which counts elapsed time only while playing_ is set.
    playing_ = false;
}

void AudioPlayer::Resume()
{
    if (!device_)
        return;
    {
        std::lock_guard lock(mutex_);
        if (playing_)
            return;
        // Restarts the clock so that the time spent paused is not counted as heard.
        baseTicks_ = Now();
        playing_ = true;
    }
    SDL_PauseAudioDevice(device_, 0);
}

void AudioPlayer::Stop()
{
    if (!device_)
        return;
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(mutex_);
    playing_ = false;
    SeekLocked(0);
}

void AudioPlayer::Seek(double seconds)
{
    if (!device_)
        return;
    std::lock_guard lock(mutex_);
    // The clamp keeps the product within int64_t, and NaN or infinity goes to the start.
    const double target = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) * rate_ : 0.0;
    SeekLocked(static_cast<int64_t>(target));
}

bool AudioPlayer::IsPlaying() const
{
    std::lock_guard lock(mutex_);
    // playing_ stays set when the song runs out, so the end is tested as well.
    return playing_ && stream_ && !(endFrame_ >= 0 && Heard() >= endFrame_);
}

bool AudioPlayer::IsFinished() const
{
    std::lock_guard lock(mutex_);
    return stream_ && endFrame_ >= 0 && Heard() >= endFrame_;
}

int64_t AudioPlayer::HeardSample() const
{
    std::lock_guard lock(mutex_);
    return Heard();
}

double AudioPlayer::HeardSeconds() const
{
    std::lock_guard lock(mutex_);
    return stream_ && rate_ > 0 ? static_cast<double>(Heard()) / rate_ : 0.0;
}

double AudioPlayer::LatencySeconds() const
{
    std::lock_guard lock(mutex_);
    return rate_ > 0 ? static_cast<double>(bufferFrames_) / rate_ : 0.0;
}

double AudioPlayer::LengthSeconds() const
{
    std::lock_guard lock(mutex_);
    if (!stream_ || rate_ <= 0)
        return 0.0;
    // Once the real end has been met it replaces the stream's stated length; an unknown length
    // gives 0.
    const int64_t frames = endFrame_ >= 0 ? endFrame_ : stream_->LengthFrames();
    return frames > 0 ? static_cast<double>(frames) / rate_ : 0.0;
}

void AudioPlayer::RecentMono(float* out, size_t count) const
{
    std::lock_guard lock(mutex_);
    // Uses the heard frame rather than position_, so the samples match the sound and not the audio
    // queued ahead.
    history_.Mono(Heard(), out, count);
}

void AudioPlayer::SetGain(float gain)
{
    std::lock_guard lock(mutex_);
    // Takes effect from the next buffer Fill prepares.
    gain_ = std::clamp(gain, 0.0f, 1.0f);
}

std::string AudioPlayer::StreamError() const
{
    std::lock_guard lock(mutex_);
    // Returned as a copy made under the lock, since Fill may write it at any time. The text stays
    // until the next successful Open.
    return streamError_;
}

}  // namespace lumor
