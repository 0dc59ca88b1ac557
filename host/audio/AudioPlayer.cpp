/*
 * Plays sample streams through one SDL audio device that stays open from song to song. SDL's audio
 * thread calls Fill, which takes frames from the history of what was already read, then from the
 * current input, then from the queued one, while control calls change the same state under mutex_.
 * Positions are frames at the device's rate: position_ is the next frame to hand over, and
 * basePosition_ with baseTicks_ lets the heard position be worked out from the clock. Open must
 * come first, since it opens the device and fixes the rate that Queue and the seeks rely on.
 */
#include "host/audio/AudioPlayer.h"

#include "host/audio/SdlAudio.h"
#include "host/media/Ffmpeg.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace lumor {
namespace {
// Frames per device buffer asked for; at 48000 Hz, 1024 frames are about 21 ms.
constexpr int kBufferFrames = 1024;
constexpr int kChannels = 2;
// Frames read from a stream at a time when it has to be resampled.
constexpr int kBlockFrames = 1024;

uint64_t Now()
{
    return SDL_GetPerformanceCounter();
}

// The device runs at the first song's rate when that is a usual one, so a library at one
// rate is never resampled; an odd first rate (a phone's 8 kHz) would cost every later song
// its highs.
int OutputRateFor(int streamRate)
{
    // 44100 gives 44100, while 8000 and 192000 both give kDefaultSampleRate.
    return streamRate >= 44100 && streamRate <= 96000 ? streamRate : kDefaultSampleRate;
}
}  // namespace

// A stream as the device hears it. At equal rates calls go straight through and no resampler
// exists; otherwise blocks go from block_ through swr_ into converted_. It only refers to the
// stream, which must outlive it.
class AudioPlayer::Input {
public:
    Input(SampleStream& stream, int outputRate) : stream_(stream), outRate_(outputRate)
    {
        if (stream.SampleRate() != outputRate) {
            block_.resize(2 * static_cast<size_t>(kBlockFrames));
            Reset();
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // False only when the rates differ and Reset could not make a resampler, so Open and Queue
    // check it before using the input.
    bool Ok() const { return stream_.SampleRate() == outRate_ || swr_; }

    // As SampleStream::Read, at the output's rate.
    int64_t Read(float* out, int64_t frames, std::string& error)
    {
        if (stream_.SampleRate() == outRate_)
            return stream_.Read(out, frames, error);
        int64_t done = 0;
        while (done < frames) {
            const int64_t have = static_cast<int64_t>(converted_.size() / 2 - convertedAt_);
            if (have > 0) {
                const int64_t take = std::min(have, frames - done);
                std::memcpy(out + 2 * done, converted_.data() + 2 * convertedAt_,
                            sizeof(float) * 2 * static_cast<size_t>(take));
                convertedAt_ += static_cast<size_t>(take);
                done += take;
                continue;
            }
            if (drained_)
                break;
            std::string why;
            // Once the stream has ended it is not asked again; zero frames tell Convert to drain
            // the resampler.
            const int64_t read = ended_ ? 0 : stream_.Read(block_.data(), kBlockFrames, why);
            // Kept rather than returned, so the frames before the failure are still played; the
            // error goes out on the first call that has nothing to give.
            if (read < 0)
                error_ = why;
            // At the end the resampler gives what it still holds: good audio, before any error.
            ended_ = read <= 0;
            if (!Convert(ended_ ? 0 : read)) {
                drained_ = true;
                if (error_.empty())
                    error_ = "cannot play: the audio could not be resampled";
            }
            // An empty conversion is the end only after the stream has ended. Before that it may
            // just mean the resampler has taken its first frames and needs more.
            drained_ = drained_ || (ended_ && converted_.empty());
        }
        if (done == 0 && !error_.empty()) {
            error = error_;
            return -1;
        }
        return done;
    }

    bool Seek(int64_t frame, std::string& error)
    {
        if (stream_.SampleRate() == outRate_)
            return stream_.Seek(frame, error);
        // What the resampler holds belongs to the old position and would sound after the jump.
        // Resetting also clears the end marks and the error, so a finished input can be read
        // again.
        Reset();
        return stream_.Seek(Scale(frame, outRate_, stream_.SampleRate()), error);
    }

    int64_t LengthFrames() const
    {
        // A negative length means unknown and is passed on unscaled.
        const int64_t frames = stream_.LengthFrames();
        return frames < 0 || stream_.SampleRate() == outRate_
                   ? frames
                   : Scale(frames, stream_.SampleRate(), outRate_);
    }

private:
    static int64_t Scale(int64_t frame, int from, int to)
    {
        // Frame 44100 of a 44100 Hz output is frame 48000 of a 48000 Hz stream: the same second.
        return static_cast<int64_t>(std::llround(static_cast<double>(frame) * to / from));
    }

    // A resampler with nothing in it.
    void Reset()
    {
        swr_.reset();
        converted_.clear();
        convertedAt_ = 0;
        ended_ = drained_ = false;
        error_.clear();
        std::string missing;
        if (!StartFfmpeg(missing))
            return;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* swr = nullptr;
        // swr_ takes the context only once it is initialised; on failure swr_ stays null, which Ok
        // and Convert report.
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, outRate_, &stereo,
                                AV_SAMPLE_FMT_FLT, stream_.SampleRate(), 0, nullptr) >= 0 &&
            swr_init(swr) >= 0)
            swr_.reset(swr);
        else if (swr)
            swr_free(&swr);
    }

    // `frames` of block_ (none: what it still holds) into converted_.
    bool Convert(int64_t frames)
    {
        converted_.clear();
        convertedAt_ = 0;
        if (!swr_)
            return false;
        // An upper bound that counts frames the resampler already holds, so the output is sized by
        // it and then cut to what really came.
        const int room = swr_get_out_samples(swr_.get(), static_cast<int>(frames));
        if (room <= 0)
            return true;
        converted_.resize(2 * static_cast<size_t>(room));
        uint8_t* to = reinterpret_cast<uint8_t*>(converted_.data());
        const uint8_t* from = reinterpret_cast<const uint8_t*>(block_.data());
        // A null input makes swr_convert flush its delayed frames.
        const int got = swr_convert(swr_.get(), &to, room, frames > 0 ? &from : nullptr,
                                    static_cast<int>(frames));
        converted_.resize(2 * static_cast<size_t>(std::max(got, 0)));
        return got >= 0;
    }

    SampleStream& stream_;
    int outRate_;
    SwrPtr swr_;
    std::vector<float> block_;
    std::vector<float> converted_;
    size_t convertedAt_ = 0;
    bool ended_ = false;    // the stream has given its last frame
    bool drained_ = false;  // and the resampler its last
    std::string error_;
};

AudioPlayer::AudioPlayer() = default;
AudioPlayer::~AudioPlayer()
{
    Close();
}

// Called by Open when no device exists yet. SDL opens a device paused, so no callback runs before
// Play.
bool AudioPlayer::OpenDevice(int rate, std::string& error)
{
    if (!StartSdlAudio("cannot open audio output", error))
        return false;
    ownsSubsystem_ = true;

    SDL_AudioSpec want = {};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kBufferFrames;
    want.callback = &AudioPlayer::Callback;
    want.userdata = this;
    SDL_AudioSpec have = {};
    // SDL converts to whatever the device wants, so the callback always sees this format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("cannot open audio output: ") + SDL_GetError();
        // Undoes StartSdlAudio, so a failed open leaves nothing for Close to undo.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
        return false;
    }
    std::lock_guard lock(mutex_);
    rate_ = have.freq;
    bufferFrames_ = have.samples > 0 ? have.samples : kBufferFrames;
    return true;
}

bool AudioPlayer::Open(SampleStream& stream, std::string& error)
{
    // Only a length of exactly 0 is refused; a stream of unknown length (negative) may play.
    if (stream.SampleRate() <= 0 || stream.LengthFrames() == 0) {
        error = "cannot play: the audio is empty";
        return false;
    }
    // The device is opened once. Later streams are resampled to its rate rather than reopening it.
    if (device_ == 0 && !OpenDevice(OutputRateFor(stream.SampleRate()), error))
        return false;
    // Built before anything is changed, so a failure here leaves the current song as it was.
    auto input = std::make_unique<Input>(stream, rate_);
    if (!input->Ok()) {
        error = "cannot play: no resampler for " + std::to_string(stream.SampleRate()) + " Hz";
        return false;
    }
    // Paused first, so the callback is not running while the streams change.
    SDL_PauseAudioDevice(device_, 1);
    // Declared before the lock, so they are destroyed after it is released and freeing them does
    // not hold up the audio thread.
    std::unique_ptr<Input> old;
    std::unique_ptr<Input> oldQueued;
    std::lock_guard lock(mutex_);
    old = std::exchange(input_, std::move(input));
    oldQueued = std::move(queued_);
    history_.Reset(0);
    position_ = basePosition_ = 0;
    baseTicks_ = Now();
    playing_ = false;
    endFrame_ = -1;
    streamError_.clear();
    return true;
}

bool AudioPlayer::Queue(SampleStream& next, std::string& error)
{
    if (device_ == 0 || next.SampleRate() <= 0 || next.LengthFrames() == 0) {
        error = "cannot play: the audio is empty";
        return false;
    }
    auto input = std::make_unique<Input>(next, rate_);
    if (!input->Ok()) {
        error = "cannot play: no resampler for " + std::to_string(next.SampleRate()) + " Hz";
        return false;
    }
    std::lock_guard lock(mutex_);
    input.swap(queued_);  // what was queued before goes when `input` does, after the lock
    return true;
}

// True means the queued stream was taken back and is no longer used here; false means none was
// waiting, perhaps because Fill had already moved on to it.
bool AudioPlayer::Unqueue()
{
    std::unique_ptr<Input> taken;
    std::lock_guard lock(mutex_);
    taken = std::move(queued_);
    return taken != nullptr;
}

// Rises by one each time Fill moves to the queued stream, so a caller can compare it with an
// earlier value to notice the change of song.
uint64_t AudioPlayer::Advances() const
{
    std::lock_guard lock(mutex_);
    return advances_;
}

std::string AudioPlayer::AdvanceError() const
{
    std::lock_guard lock(mutex_);
    return advanceError_;
}

// Lets go of both streams but keeps the device, so the next Open need not open it again. After it
// returns the caller may destroy the streams.
void AudioPlayer::Release()
{
    if (device_ == 0)
        return;
    SDL_PauseAudioDevice(device_, 1);
    std::unique_ptr<Input> old;
    std::unique_ptr<Input> oldQueued;
    std::lock_guard lock(mutex_);
    old = std::move(input_);
    oldQueued = std::move(queued_);
    playing_ = false;
    position_ = basePosition_ = 0;
    endFrame_ = -1;
}

void AudioPlayer::Close()
{
    // Done before mutex_ is taken: SDL waits here for a callback that may itself be waiting in
    // Fill for mutex_, so closing under the lock would deadlock.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for the callback to return
        device_ = 0;
    }
    if (ownsSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
    }
    std::lock_guard lock(mutex_);
    input_.reset();
    queued_.reset();
    playing_ = false;
    position_ = basePosition_ = 0;
    endFrame_ = -1;
}

bool AudioPlayer::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return device_ != 0 && input_ != nullptr;
}

int AudioPlayer::OutputRate() const
{
    std::lock_guard lock(mutex_);
    return rate_;
}

void AudioPlayer::Callback(void* user, uint8_t* stream, int length)
{
    auto* self = static_cast<AudioPlayer*>(user);
    self->Fill(reinterpret_cast<float*>(stream),
               length / static_cast<int>(sizeof(float) * kChannels));
}

// Runs on SDL's audio thread. Each pass of the loop either adds frames, marks the end, moves to
// the queued stream or stops, so one buffer can hold the end of one song and the start of the
// next.
void AudioPlayer::Fill(float* out, int frames)
{
    std::unique_ptr<Input> ended;  // freed after the lock is let go
    std::lock_guard lock(mutex_);
    int64_t done = 0;
    while (done < frames && input_) {
        float* to = out + 2 * done;
        const int64_t want = frames - done;
        const int64_t at = position_ + done;
        int64_t got = 0;
        if (at < history_.End()) {
            // What a pause left queued but unheard is played from the history.
            got = history_.Stereo(std::max(at, history_.Begin()), to, want);
        } else if (endFrame_ < 0) {
            std::string error;
            got = input_->Read(to, want, error);
            if (got < 0)
                streamError_ = error;
            // An end and an error are treated alike: the last frame read becomes the end, and the
            // next pass looks for a queued stream.
            if (got <= 0) {
                endFrame_ = history_.End();
                continue;
            }
            history_.Push(to, got);
        } else if (queued_) {
            // The next stream starts on the frame after this one's last, in this buffer.
            advanceError_ = std::exchange(streamError_, {});
            ended = std::exchange(input_, std::move(queued_));
            ++advances_;
            history_.Reset(0);
            // Makes the new stream's frame 0 fall at this place in the buffer. If the old one
            // ended after 300 of 1024 frames, position_ is -300 here and 724 after the buffer, and
            // Heard gives 0 until those 300 frames have played.
            position_ = -done;
            endFrame_ = -1;
            continue;
        } else {
            break;
        }
        done += got;
    }
    // Applied after the frames went into the history, which therefore stays unscaled: a replay
    // after a pause is not scaled twice, and RecentMono does not change with the volume.
    if (gain_ != 1.0f) {
        for (int64_t i = 0; i < 2 * done; ++i)
            out[i] *= gain_;
    }
    std::memset(out + 2 * done, 0, sizeof(float) * 2 * static_cast<size_t>(frames - done));
    // Once the line exists it stays in use even at a delay of 0, because it still holds frames to
    // be played and has to shrink gradually.
    if (delayFrames_ > 0 || !delayLine_.empty())
        HoldBack(out, frames);
    soundOut_ = soundOut_ || done > 0;
    // This buffer starts sounding once the one before it has played out.
    basePosition_ = position_;
    baseTicks_ = Now();
    bufferFrames_ = frames;
    // Counts the silence too, so the position runs on past the end; IsFinished relies on that, and
    // Heard cuts it back.
    position_ += frames;
}

// Takes effect from the next buffer. A delay of 0.25 s at 48000 Hz is 12000 frames.
void AudioPlayer::SetDelay(double seconds)
{
    std::lock_guard lock(mutex_);
    const int rate = rate_ > 0 ? rate_ : kDefaultSampleRate;
    delayFrames_ = static_cast<size_t>(std::clamp(seconds, 0.0, 2.0) * rate);
}

// Puts the buffer at the end of delayLine_ and overwrites it with the same number of frames read
// from readAt_, a fractional frame index into the line.
void AudioPlayer::HoldBack(float* out, int frames)
{
    // Two frames more than asked, for the interpolation's next frame.
    const double target = static_cast<double>(delayFrames_) + 2;
    // Before any sound the whole delay is silence at once; once sound has been heard, a
    // gap would be, so it grows as a change does.
    if (delayLine_.empty())
        delayLine_.assign(2 * static_cast<size_t>(soundOut_ ? 2.0 : target), 0.0f);
    delayLine_.insert(delayLine_.end(), out, out + 2 * static_cast<size_t>(frames));
    // A change while the sound plays is made by playing 1% slower or faster until the
    // line holds what is asked: no gap and no skip, and a pitch no ear follows for long.
    for (int i = 0; i < frames; ++i) {
        const double lineFrames = static_cast<double>(delayLine_.size() / 2);
        // The frames that would remain after this buffer if the rest were read at normal speed.
        // With a target of 482, a line of 1506 and 1024 frames to give, it is 482 and the speed
        // stays at 1.
        const double held = lineFrames - readAt_ - (frames - i);
        // At 0.99 the line gains one frame per 100 played, so adding 480 frames takes about 48000,
        // a second at 48000 Hz. The margin of one frame either way stops it switching speed all
        // the time.
        const double step = held < target - 1 ? 0.99 : held > target + 1 ? 1.01 : 1.0;
        size_t at = static_cast<size_t>(readAt_);
        double part = readAt_ - static_cast<double>(at);
        // Interpolation needs a next frame; at the end of the line the last frame is used as it
        // is.
        if (static_cast<double>(at) + 1 >= lineFrames) {
            at = static_cast<size_t>(std::max(0.0, lineFrames - 2));
            part = 1.0;
        }
        for (int channel = 0; channel < 2; ++channel)
            out[2 * i + channel] = static_cast<float>(delayLine_[2 * at + channel] * (1.0 - part) +
                                                      delayLine_[2 * at + 2 + channel] * part);
        readAt_ += step;
    }
    // Leaves at least one frame so the line never empties, which would make the next call start it
    // anew with silence. The fraction of readAt_ carries over, keeping the reading smooth between
    // buffers.
    const size_t used = std::min(static_cast<size_t>(readAt_), delayLine_.size() / 2 - 1);
    delayLine_.erase(delayLine_.begin(),
                     delayLine_.begin() + static_cast<std::ptrdiff_t>(2 * used));
    readAt_ -= static_cast<double>(used);
}

// The caller holds mutex_. The clock adds to the last buffer's start, but by no more than that
// buffer: from 4096, 10 ms at 48000 Hz gives 4576, and a late callback cannot push it past 5120
// with 1024-frame buffers.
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

// The caller holds mutex_ and has checked that input_ is set. frame is at the output's rate.
void AudioPlayer::SeekLocked(int64_t frame)
{
    frame = std::max<int64_t>(frame, 0);
    if (endFrame_ >= 0) {
        frame = std::min(frame, endFrame_);
    } else if (input_->LengthFrames() > 0 && frame >= input_->LengthFrames()) {
        // To the end: nothing is left to read.
        frame = input_->LengthFrames();
        history_.Reset(frame);
        endFrame_ = frame;
    }
    if (frame >= history_.Begin() && frame <= history_.End()) {
        // Within what was read: no need to ask the stream.
        position_ = basePosition_ = frame;
    } else {
        std::string error;
        if (input_->Seek(frame, error)) {
            history_.Reset(frame);
            // The end may lie ahead again, so Fill goes back to reading the stream.
            endFrame_ = -1;
        } else {
            // A failed seek ends the song at the last frame read, and the error is kept for
            // StreamError.
            streamError_ = error;
            endFrame_ = history_.End();
            frame = std::min(frame, endFrame_);
        }
        position_ = basePosition_ = frame;
    }
    baseTicks_ = Now();
}

void AudioPlayer::Play()
{
    // IsOpen locks mutex_ itself, so it is asked before the lock below is taken.
    if (!device_ || !IsOpen())
        return;
    {
        std::lock_guard lock(mutex_);
        const int64_t heard = Heard();
        // Playing again after the end starts the song over.
        if (endFrame_ >= 0 && heard >= endFrame_)
            SeekLocked(0);
        else
            position_ = basePosition_ = heard;
        baseTicks_ = Now();
        playing_ = true;
    }
    // Outside the lock: SDL takes its device lock here and also holds it around the callback, so
    // calling this with mutex_ held could deadlock with Fill.
    SDL_PauseAudioDevice(device_, 0);
}

void AudioPlayer::Pause()
{
    if (!device_)
        return;
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(mutex_);
    // A second Pause changes nothing.
    if (!playing_ || !input_)
        return;
    // Resume from what was heard, not from what was queued ahead of it.
    position_ = basePosition_ = Heard();
    playing_ = false;
}

void AudioPlayer::Stop()
{
    if (!device_)
        return;
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(mutex_);
    playing_ = false;
    if (input_)
        SeekLocked(0);
}

void AudioPlayer::Seek(double seconds)
{
    if (!device_)
        return;
    std::lock_guard lock(mutex_);
    if (!input_)
        return;
    // The clamp keeps the later cast to an integer in range; a NaN or infinite time goes to the
    // start.
    const double target = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) * rate_ : 0.0;
    SeekLocked(static_cast<int64_t>(target));
}

bool AudioPlayer::IsPlaying() const
{
    std::lock_guard lock(mutex_);
    // playing_ stays set after the last frame, so the heard position decides when the song is
    // over.
    return playing_ && input_ && !(endFrame_ >= 0 && Heard() >= endFrame_);
}

bool AudioPlayer::IsFinished() const
{
    std::lock_guard lock(mutex_);
    if (!input_ || endFrame_ < 0 || Heard() < endFrame_)
        return false;
    if (delayFrames_ == 0)
        return true;
    // What is held back of the end has to be heard too: the position runs on in silence.
    const double elapsed = playing_ ? static_cast<double>(Now() - baseTicks_) /
                                          static_cast<double>(SDL_GetPerformanceFrequency())
                                    : 0.0;
    // Heard stops at endFrame_, so the uncut position is worked out here: with the end at 48000
    // and a delay of 4800 frames, this turns true at 52800.
    return basePosition_ + static_cast<int64_t>(elapsed * rate_) >=
           endFrame_ + static_cast<int64_t>(delayFrames_);
}

int64_t AudioPlayer::HeardSample() const
{
    std::lock_guard lock(mutex_);
    return Heard();
}

double AudioPlayer::HeardSeconds() const
{
    std::lock_guard lock(mutex_);
    return input_ && rate_ > 0 ? static_cast<double>(Heard()) / rate_ : 0.0;
}

double AudioPlayer::LatencySeconds() const
{
    std::lock_guard lock(mutex_);
    // One device buffer, the most by which position_ runs ahead of what is heard; the delay of
    // SetDelay is not included.
    return rate_ > 0 ? static_cast<double>(bufferFrames_) / rate_ : 0.0;
}

double AudioPlayer::HeldBackSeconds() const
{
    std::lock_guard lock(mutex_);
    if (rate_ <= 0 || delayLine_.empty())
        return 0.0;
    // What the line holds past the next frame out: in after the last buffer, not yet out.
    return std::max(0.0, static_cast<double>(delayLine_.size() / 2) - readAt_) / rate_;
}

double AudioPlayer::LengthSeconds() const
{
    std::lock_guard lock(mutex_);
    if (!input_ || rate_ <= 0)
        return 0.0;
    // The end actually reached wins over the length the stream states; an unknown length gives 0.
    const int64_t frames = endFrame_ >= 0 ? endFrame_ : input_->LengthFrames();
    return frames > 0 ? static_cast<double>(frames) / rate_ : 0.0;
}

void AudioPlayer::RecentMono(float* out, size_t count) const
{
    std::lock_guard lock(mutex_);
    // Taken at the heard position rather than the last frame read, so it matches the sound and not
    // what is buffered ahead.
    history_.Mono(Heard(), out, count);
}

void AudioPlayer::SetGain(float gain)
{
    std::lock_guard lock(mutex_);
    gain_ = std::clamp(gain, 0.0f, 1.0f);
}

// Fill moves this error to advanceError_ when it goes on to the queued stream, and Open clears it.
std::string AudioPlayer::StreamError() const
{
    std::lock_guard lock(mutex_);
    return streamError_;
}

}  // namespace lumor
