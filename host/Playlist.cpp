/*
 * Plays a list of tracks one after another and answers the transport keys. tracks_ keeps what was
 * added, in adding order, while order_ holds indices into it and gives the play order; current_ is
 * a position in order_. Start, Finished, Next, Previous and OnDrop go through Open, which closes
 * the old track and finds one that plays; the caller then starts player_. Moving on at a track's
 * end happens inside Finished, so it has to be polled while the music plays.
 */
#include "host/Playlist.h"

#include "host/Console.h"
#include "host/Interruption.h"
#include "host/PlaylistFiles.h"
#include "host/TrackInfo.h"

#include <lumor/Win.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace lumor {

Playlist::Playlist() : random_(std::random_device{}()) {}

void Playlist::Append(const std::string& path)
{
    tracks_.push_back(Track{path, nullptr, {}});
    // The new track goes last in the play order even when shuffle is on; OnDrop relies on this to
    // find the first dropped file at the old size of order_.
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
    // ExpandPlayArgument would hand an empty path back as a file with no name, which would become
    // a track.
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

// Shuffles position `at` and those after it, leaving earlier ones alone; with `at` at or past the
// end it does nothing, so an empty list is fine.
void Playlist::ShuffleAfter(size_t at)
{
    if (at < order_.size())
        std::shuffle(order_.begin() + static_cast<std::ptrdiff_t>(at), order_.end(), random_);
}

void Playlist::SetShuffle(bool on)
{
    if (on == shuffle_)
        return;
    shuffle_ = on;
    const size_t playing = Current();
    if (on) {
        // The track playing stays first; the rest come in a new order.
        if (opened_) {
            // Adding order comes back first, so that a track's position equals its index and the
            // swap finds the playing one: with four tracks and number 2 playing, {0,1,2,3} becomes
            // {2,1,0,3}, and the last three are then shuffled.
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

bool Playlist::Start(std::string& error)
{
    if (tracks_.empty()) {
        error = "nothing to play";
        return false;
    }
    if (!Open(0, 1, error))
        return false;
    player_.Play();
    return true;
}

// Tries position `at`, then its neighbours in `direction`, until one plays; it does not wrap
// round. On success the track is open but not started, and current_ points to it. On failure
// nothing is open and current_ keeps its old value.
bool Playlist::Open(size_t at, int direction, std::string& error)
{
    player_.Close();
    decoder_.Close();
    opened_ = false;
    stopped_ = false;
    std::string firstError;
    // Past Ctrl-C every open fails at once; the run ends with one line, not one a track.
    for (int64_t i = static_cast<int64_t>(at);
         i >= 0 && i < static_cast<int64_t>(order_.size()) && !Interrupted(); i += direction) {
        const Track& track = tracks_[order_[static_cast<size_t>(i)]];
        std::string trackError;
        SampleStream* stream = nullptr;
        if (track.stream) {
            // A stream stays in tracks_ and may have been played before, so it is rewound; the
            // decoder opens its file afresh.
            if (track.stream->Seek(0, trackError))
                stream = track.stream.get();
        } else if (decoder_.Open(track.path, trackError)) {
            stream = &decoder_;
        }
        if (stream && player_.Open(*stream, trackError)) {
            current_ = static_cast<size_t>(i);
            if (track.stream) {
                tags_ = {};
                title_ = line_ = track.title;
            } else {
                tags_ = ReadTrackTags(track.path);
                title_ = TrackDisplayName(tags_, track.path);
                line_ = lumor::TrackLine(tags_, track.path);
            }
            opened_ = true;
            ApplyGain();
            Changed();
            if (trackListener_)
                trackListener_(line_);
            return true;
        }
        // decoder_ may have opened although player_ refused it.
        decoder_.Close();
        // A track that does not play is skipped, as a player does, but said; a lone
        // file's error is the run's one line, said by the caller.
        if (tracks_.size() > 1)
            Fail(trackError);
        ++failures_;
        if (firstError.empty())
            firstError = trackError;
    }
    error = tracks_.size() == 1 ? firstError : "none of the files could be played";
    return false;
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

// More than a question: when the current track has ended, this opens and starts the next. It
// returns true once nothing more plays, and keeps doing so until OnDrop gets a new track going.
bool Playlist::Finished()
{
    if (!finished_ && opened_ && player_.IsFinished()) {
        // A file cut short played what it had; that it was cut is still said.
        const std::string cut = player_.StreamError();
        if (!cut.empty()) {
            Fail(cut);
            ++failures_;
        }
        std::string error;
        bool next = false;
        if (current_ + 1 < order_.size())
            next = Open(current_ + 1, 1, error);
        // Reached at the end of the order, and also when none of the tracks left would open. With
        // shuffle the whole order is drawn anew, so the track just heard may come first again.
        if (!next && repeat_) {
            if (shuffle_)
                ShuffleAfter(0);
            next = Open(0, 1, error);
        }
        if (next)
            player_.Play();
        else
            finished_ = true;
    }
    return finished_;
}

void Playlist::Next()
{
    const size_t before = current_;
    size_t to = current_ + 1;
    if (to >= order_.size()) {
        if (!repeat_)
            return;
        to = 0;
    }
    std::string error;
    // Open has closed the old track by the time it fails, so going back to `before` plays that
    // track from its start.
    if (Open(to, 1, error) || Open(before, 1, error))
        player_.Play();
}

void Playlist::Previous()
{
    if (current_ == 0) {
        player_.Seek(0);
        Changed();
        return;
    }
    const size_t before = current_;
    std::string error;
    if (Open(current_ - 1, -1, error) || Open(before, 1, error))
        player_.Play();
}

void Playlist::Play()
{
    if (!player_.IsOpen())
        return;
    if (player_.IsPlaying())
        player_.Seek(0);  // a player's play key restarts the track
    else
        player_.Resume();
    stopped_ = false;
    Changed();
}

void Playlist::TogglePause()
{
    if (!player_.IsOpen())
        return;
    if (player_.IsPlaying())
        player_.Pause();
    else
        player_.Resume();
    stopped_ = false;
    Changed();
}

void Playlist::Stop()
{
    if (player_.IsOpen())
        player_.Stop();
    stopped_ = player_.IsOpen();
    Changed();
}

void Playlist::Seek(double deltaSeconds)
{
    if (player_.IsOpen())
        player_.Seek(player_.HeardSeconds() + deltaSeconds);
    stopped_ = false;  // no longer at the start
    Changed();
}

void Playlist::ApplyGain()
{
    // Loudness follows the cube of the setting, as the sound servers' own sliders do, so
    // each step sounds about as big as the last.
    const double level = volume_ / 100.0;
    // A setting of 50 gives 0.5 cubed, a gain of 0.125. Mute leaves volume_ alone, so unmuting
    // brings the old level back.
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
        state.paused = !player_.IsPlaying() && !player_.IsFinished();
        state.stopped = stopped_;
    }
    state.volumePercent = volume_;
    state.muted = muted_;
    state.shuffle = shuffle_;
    state.repeat = repeat_;
    state.changes = changes_;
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
        // Division drops the remainder, so going up rounds down to the grid and going down rounds
        // up. If the step were 5, a volume of 52 would go up to 57 and land on 55, or down to 47
        // and land on 50.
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
    default: break;
    }
}

void Playlist::OnDrop(const std::string& path)
{
    const size_t before = order_.size();
    // Another program names what is dropped: standard input is ours, never its song.
    AddFiles(path);
    // A drop after the last track ended starts it at once.
    if ((finished_ || !opened_) && order_.size() > before) {
        std::string error;
        if (Open(before, 1, error)) {
            // Cleared only after a track has opened: when none of the dropped files plays, a
            // finished list stays finished.
            finished_ = false;
            player_.Play();
        }
    }
}

}  // namespace lumor
