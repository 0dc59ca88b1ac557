#include "host/playlist/Playlist.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/playlist/PlaylistFiles.h"
#include "host/media/TrackInfo.h"

#include <lumor/Win.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace lumor {

Playlist::Playlist()
    : decoder_(std::make_unique<AudioDecoder>()), next_(std::make_unique<AudioDecoder>()),
      random_(std::random_device{}())
{}

void Playlist::Append(const std::string& path)
{
    tracks_.push_back(Track{path, nullptr, {}});
    order_.push_back(tracks_.size() - 1);
}

void Playlist::Add(const std::string& path)
{
    if (StandardInputSong::Names(path)) {
        std::string error;
        const std::string song = standardInput_.Path(error);
        if (song.empty()) {
            Fail(error);
            ++failures_;
        } else {
            Append(song);
        }
        return;
    }
    AddFiles(path);
}

void Playlist::AddFiles(const std::string& path)
{
    if (path.empty())
        return;
    PlaylistEntries entries = ExpandPlayArgument(path);
    for (const std::string& problem : entries.problems) {
        Fail(problem);
        ++failures_;
    }
    for (const std::string& file : entries.files)
        Append(file);
}

void Playlist::AddStream(std::shared_ptr<SampleStream> stream, const std::string& title)
{
    tracks_.push_back(Track{{}, std::move(stream), title});
    order_.push_back(tracks_.size() - 1);
}

void Playlist::ShuffleAfter(size_t at)
{
    if (at < order_.size())
        std::shuffle(order_.begin() + static_cast<std::ptrdiff_t>(at), order_.end(), random_);
}

void Playlist::SetShuffle(bool on)
{
    if (on == shuffle_)
        return;
    DropPrepared();
    shuffle_ = on;
    const size_t playing = Current();
    if (on) {
        // The track playing stays first; the rest come in a new order.
        if (opened_) {
            std::iota(order_.begin(), order_.end(), size_t{0});
            std::swap(order_[0], order_[playing]);
            current_ = 0;
            ShuffleAfter(1);
        } else {
            ShuffleAfter(0);
        }
    } else {
        std::iota(order_.begin(), order_.end(), size_t{0});
        current_ = opened_ ? playing : 0;
    }
    Changed();
}

void Playlist::SetRepeat(bool on)
{
    if (on == repeat_)
        return;
    DropPrepared();
    repeat_ = on;
    Changed();
}

bool Playlist::Start(std::string& error)
{
    if (tracks_.empty()) {
        waitsForDrops_ = true;
        line_ = kDropHint;
        return true;
    }
    if (!Open(0, 1, error))
        return false;
    player_.Play();
    return true;
}

void Playlist::Begin()
{
    begun_ = true;
    if (opened_ && trackListener_)
        trackListener_(line_);
}

SampleStream* Playlist::OpenTrack(size_t at, AudioDecoder& decoder, std::string& error)
{
    Track& track = tracks_[order_[at]];
    if (track.failed)
        return nullptr;
    SampleStream* stream = nullptr;
    if (track.stream) {
        // The output may be reading it: it lets go first.
        if (track.stream.get() == playingStream_)
            player_.Release();
        if (track.stream->Seek(0, error))
            stream = track.stream.get();
    } else if (decoder.Open(track.path, error)) {
        stream = &decoder;
    }
    if (!stream) {
        // A track that does not play is skipped, as a player does, but said once; a lone
        // file's error is the run's one line, said by the caller.
        if (tracks_.size() > 1 || waitsForDrops_)
            Fail(error);
        ++failures_;
        track.failed = true;
    }
    return stream;
}

bool Playlist::Open(size_t at, int direction, std::string& error)
{
    DropPrepared();
    std::string firstError;
    // Past Ctrl-C every open fails at once; the run ends with one line, not one a track.
    for (int64_t i = static_cast<int64_t>(at);
         i >= 0 && i < static_cast<int64_t>(order_.size()) && !Interrupted(); i += direction) {
        const size_t position = static_cast<size_t>(i);
        std::string trackError;
        SampleStream* stream = OpenTrack(position, *next_, trackError);
        if (stream && player_.Open(*stream, trackError)) {
            // The output has let go of the track before.
            if (stream == next_.get())
                std::swap(decoder_, next_);
            next_->Close();
            playingStream_ = stream;
            Adopt(position);
            return true;
        }
        if (stream) {
            // The output would not take it: no device, most likely, which the next
            // track would meet too.
            next_->Close();
            if (tracks_.size() > 1 || waitsForDrops_)
                Fail(trackError);
            ++failures_;
            error = tracks_.size() == 1 ? trackError : "none of the files could be played";
            return false;
        }
        if (firstError.empty())
            firstError = trackError;
    }
    error = tracks_.size() == 1 ? firstError : "none of the files could be played";
    return false;
}

void Playlist::Adopt(size_t at)
{
    current_ = at;
    const Track& track = tracks_[order_[at]];
    if (track.stream) {
        tags_ = {};
        title_ = line_ = track.title;
    } else {
        tags_ = ReadTrackTags(track.path);
        title_ = TrackDisplayName(tags_, track.path);
        line_ = lumor::TrackLine(tags_, track.path);
    }
    opened_ = true;
    finished_ = false;
    stopped_ = false;
    ApplyGain();
    Changed();
    if (trackListener_ && begun_)
        trackListener_(line_);
}

size_t Playlist::After(size_t at) const
{
    if (at + 1 < order_.size())
        return at + 1;
    return repeat_ && !order_.empty() ? 0 : kNone;
}

void Playlist::PrepareNext()
{
    if (prepared_ != kNone || !opened_ || finished_ || stopped_)
        return;
    const double length = player_.LengthSeconds();
    if (length > 0 && length - player_.HeardSeconds() > kPrepareSeconds)
        return;
    const size_t first = After(current_);
    if (first == 0 && shuffle_ && current_ + 1 == order_.size() && order_.size() > 1) {
        // A new round in a new order; the track playing stays last, so it does not
        // play twice in a row.
        std::shuffle(order_.begin(), order_.end() - 1, random_);
    }
    size_t at = first;
    for (size_t tried = 0; at != kNone && tried < order_.size(); ++tried, at = After(at)) {
        const Track& track = tracks_[order_[at]];
        // A stream cannot follow itself; it starts again when it ends.
        if (track.stream && track.stream.get() == playingStream_)
            return;
        std::string error;
        SampleStream* stream = OpenTrack(at, *next_, error);
        if (!stream)
            continue;
        if (!player_.Queue(*stream, error)) {
            next_->Close();
            return;
        }
        prepared_ = at;
        return;
    }
}

void Playlist::DropPrepared()
{
    if (prepared_ == kNone)
        return;
    if (!player_.Unqueue()) {
        // The output went on to it just now: it is the track playing.
        SyncAdvance();
        return;
    }
    next_->Close();
    prepared_ = kNone;
}

void Playlist::SyncAdvance()
{
    const uint64_t advances = player_.Advances();
    if (advances == advances_)
        return;
    advances_ = advances;
    // A file cut short played what it had; that it was cut is still said.
    const std::string cut = player_.AdvanceError();
    if (!cut.empty()) {
        Fail(cut);
        ++failures_;
    }
    const Track& track = tracks_[order_[prepared_]];
    if (!track.stream)
        std::swap(decoder_, next_);
    next_->Close();
    playingStream_ = track.stream ? track.stream.get() : decoder_.get();
    const size_t at = prepared_;
    prepared_ = kNone;
    Adopt(at);
}

void Playlist::Spectrum(uint8_t out[kSpectrumBands])
{
    if (!opened_ || !player_.IsOpen()) {
        std::memset(out, 0, kSpectrumBands);
        return;
    }
    float window[SpectrumAnalyzer::kWindowSize];
    player_.RecentMono(window, SpectrumAnalyzer::kWindowSize);
    analyzer_.Compute(window, SpectrumAnalyzer::kWindowSize, SpectrumAnalyzer::kWindowSize, out);
}

bool Playlist::Finished()
{
    SyncAdvance();
    if (finished_ || !opened_)
        return finished_;
    if (!player_.IsFinished()) {
        PrepareNext();
        return false;
    }
    const std::string cut = player_.StreamError();
    if (!cut.empty()) {
        Fail(cut);
        ++failures_;
    }
    // Nothing was queued: the next track would not open, or it is this stream again.
    std::string error;
    bool next = false;
    if (current_ + 1 < order_.size())
        next = Open(current_ + 1, 1, error);
    if (!next && repeat_) {
        if (shuffle_)
            ShuffleAfter(0);
        next = Open(0, 1, error);
    }
    if (next) {
        player_.Play();
    } else if (waitsForDrops_) {
        opened_ = false;
        title_.clear();
        line_ = kDropHint;
        Changed();
    } else {
        finished_ = true;
    }
    return finished_;
}

void Playlist::Next()
{
    SyncAdvance();
    if (!opened_)
        return;
    const size_t to = After(current_);
    if (to == kNone) {
        Stop();  // the last track: there is no next to go to
        return;
    }
    std::string error;
    if (Open(to, 1, error))
        player_.Play();
}

void Playlist::Previous()
{
    SyncAdvance();
    if (!opened_)
        return;
    if (current_ == 0) {
        player_.Seek(0);
        Changed();
        return;
    }
    std::string error;
    if (Open(current_ - 1, -1, error))
        player_.Play();
}

void Playlist::Play()
{
    if (!opened_ || !player_.IsOpen())
        return;
    if (player_.IsPlaying())
        player_.Seek(0);  // a player's play key restarts the track
    else
        player_.Play();
    stopped_ = false;
    Changed();
}

void Playlist::TogglePause()
{
    if (!opened_ || !player_.IsOpen())
        return;
    if (player_.IsPlaying())
        player_.Pause();
    else
        player_.Play();
    stopped_ = false;
    Changed();
}

void Playlist::Stop()
{
    if (!opened_)
        return;
    if (player_.IsOpen())
        player_.Stop();
    stopped_ = true;
    Changed();
}

void Playlist::Seek(double deltaSeconds)
{
    if (opened_ && player_.IsOpen())
        player_.Seek(player_.HeardSeconds() + deltaSeconds);
    stopped_ = false;  // no longer at the start
    Changed();
}

void Playlist::ApplyGain()
{
    // Loudness follows the cube of the setting, as the sound servers' own sliders do, so
    // each step sounds about as big as the last.
    const double level = volume_ / 100.0;
    player_.SetGain(muted_ ? 0.0f : static_cast<float>(level * level * level));
}

void Playlist::SetVolume(int percent)
{
    volume_ = std::clamp(percent, 0, 100);
    ApplyGain();
    Changed();
}

void Playlist::ToggleMute()
{
    muted_ = !muted_;
    ApplyGain();
    Changed();
}

TransportState Playlist::Transport() const
{
    TransportState state;
    if (opened_) {
        state.positionSeconds = player_.HeardSeconds();
        state.lengthSeconds = player_.LengthSeconds();
        state.stopped = stopped_;
        state.paused = !stopped_ && !player_.IsPlaying() && !player_.IsFinished();
    }
    state.volumePercent = volume_;
    state.muted = muted_;
    state.shuffle = shuffle_;
    state.repeat = repeat_;
    state.changes = changes_;
    state.waiting = !opened_ && waitsForDrops_;
    return state;
}

void Playlist::OnKey(int virtualKey)
{
    switch (virtualKey) {
    case 'Z': Previous(); break;
    case 'X': Play(); break;
    case 'C': TogglePause(); break;
    case VK_SPACE: TogglePause(); break;
    case 'V': Stop(); break;
    case 'B': Next(); break;
    case VK_LEFT: Seek(-kSeekSeconds); break;
    case VK_RIGHT: Seek(kSeekSeconds); break;
    case VK_UP:
    case VK_DOWN: {
        // Off the step grid (a hand-edited file), the first step lands back on it.
        const int step = virtualKey == VK_UP ? kVolumeStep : -kVolumeStep;
        const int target = volume_ + step;
        SetVolume(step > 0 ? target / kVolumeStep * kVolumeStep
                           : (target + kVolumeStep - 1) / kVolumeStep * kVolumeStep);
        if (muted_)
            ToggleMute();  // turning it up or down is meant to be heard
        if (volumeListener_)
            volumeListener_(volume_);
        break;
    }
    case 'M': ToggleMute(); break;
    case 'S': SetShuffle(!shuffle_); break;
    case 'R': SetRepeat(!repeat_); break;
    default: break;
    }
}

void Playlist::OnDrop(const std::string& path)
{
    SyncAdvance();
    DropPrepared();  // what follows may be the new tracks now
    const size_t before = order_.size();
    // Another program names what is dropped: standard input is ours, never its song.
    AddFiles(path);
    // A drop after the last track ended starts it at once.
    if ((finished_ || !opened_) && order_.size() > before) {
        std::string error;
        if (Open(before, 1, error))
            player_.Play();
    }
}

}  // namespace lumor
