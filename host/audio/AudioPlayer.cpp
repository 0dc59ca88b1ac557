#include "host/audio/AudioPlayer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumor {

namespace {
constexpr int kBufferFrames = 1024;

uint64_t Now() { return SDL_GetPerformanceCounter(); }
}  // namespace

AudioPlayer::~AudioPlayer() { Close(); }

bool AudioPlayer::Open(const AudioClip& clip, std::string& error)
{
    Close();
    if (clip.Empty() || clip.SampleRate() <= 0) {
        error = "cannot play: the audio is empty";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("cannot open audio output: ") + SDL_GetError();
        return false;
    }
    ownsSubsystem_ = true;

    SDL_AudioSpec want = {};
    want.freq = clip.SampleRate();
    want.format = AUDIO_F32SYS;
    want.channels = AudioClip::kChannels;
    want.samples = kBufferFrames;
    want.callback = &AudioPlayer::Callback;
    want.userdata = this;
    SDL_AudioSpec have = {};
    // SDL converts to whatever the device wants, so the callback always sees the clip's format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("cannot open audio output: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
        return false;
    }
    std::lock_guard lock(mutex_);
    clip_ = &clip;
    rate_ = have.freq;
    bufferFrames_ = have.samples > 0 ? have.samples : kBufferFrames;
    position_ = 0;
    basePosition_ = 0;
    baseTicks_ = Now();
    playing_ = false;
    return true;
}

void AudioPlayer::Close()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for the callback to return
        device_ = 0;
    }
    if (ownsSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
    }
    std::lock_guard lock(mutex_);
    clip_ = nullptr;
    playing_ = false;
    position_ = basePosition_ = 0;
}

void AudioPlayer::Callback(void* user, uint8_t* stream, int length)
{
    auto* self = static_cast<AudioPlayer*>(user);
    self->Fill(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float) * AudioClip::kChannels));
}

void AudioPlayer::Fill(float* out, int frames)
{
    std::lock_guard lock(mutex_);
    const int64_t total = clip_ ? clip_->FrameCount() : 0;
    const int64_t from = std::min(position_, total);
    const int64_t copy = std::clamp<int64_t>(total - from, 0, frames);
    if (copy > 0)
        std::memcpy(out, clip_->Interleaved().data() + 2 * from, sizeof(float) * 2 * copy);
    std::memset(out + 2 * copy, 0, sizeof(float) * 2 * (frames - copy));
    // This buffer starts sounding once the one before it has played out.
    basePosition_ = position_;
    baseTicks_ = Now();
    bufferFrames_ = frames;
    position_ += frames;
}

int64_t AudioPlayer::Heard() const
{
    int64_t heard = basePosition_;
    if (playing_) {
        const double elapsed = static_cast<double>(Now() - baseTicks_) / SDL_GetPerformanceFrequency();
        heard += std::min<int64_t>(static_cast<int64_t>(elapsed * rate_), bufferFrames_);
    }
    const int64_t total = clip_ ? clip_->FrameCount() : 0;
    return std::clamp<int64_t>(heard, 0, total);
}

void AudioPlayer::Play()
{
    if (!device_)
        return;
    {
        std::lock_guard lock(mutex_);
        if (Heard() >= clip_->FrameCount())
            position_ = basePosition_ = 0;
        else
            position_ = basePosition_ = Heard();
        baseTicks_ = Now();
        playing_ = true;
    }
    SDL_PauseAudioDevice(device_, 0);
}

void AudioPlayer::Pause()
{
    if (!device_)
        return;
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(mutex_);
    if (!playing_)
        return;
    // Resume from what was heard, not from what was queued ahead of it.
    position_ = basePosition_ = Heard();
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
    position_ = basePosition_ = 0;
}

void AudioPlayer::Seek(double seconds)
{
    if (!device_)
        return;
    std::lock_guard lock(mutex_);
    const int64_t total = clip_->FrameCount();
    const double target = std::isfinite(seconds) ? seconds * clip_->SampleRate() : 0.0;
    const int64_t frame = std::clamp<int64_t>(static_cast<int64_t>(std::clamp(target, 0.0, double(total))), 0, total);
    position_ = basePosition_ = frame;
    baseTicks_ = Now();
}

bool AudioPlayer::IsPlaying() const
{
    std::lock_guard lock(mutex_);
    return playing_ && clip_ && Heard() < clip_->FrameCount();
}

bool AudioPlayer::IsFinished() const
{
    std::lock_guard lock(mutex_);
    return clip_ && Heard() >= clip_->FrameCount();
}

int64_t AudioPlayer::HeardSample() const
{
    std::lock_guard lock(mutex_);
    return Heard();
}

double AudioPlayer::HeardSeconds() const
{
    std::lock_guard lock(mutex_);
    return clip_ && rate_ > 0 ? static_cast<double>(Heard()) / rate_ : 0.0;
}

double AudioPlayer::LatencySeconds() const
{
    std::lock_guard lock(mutex_);
    return rate_ > 0 ? static_cast<double>(bufferFrames_) / rate_ : 0.0;
}

}  // namespace lumor
