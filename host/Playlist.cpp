#include "host/Playlist.h"

#include "host/Console.h"
#include "host/TrackInfo.h"

#include <lumor/Win.h>

#include <cstring>

namespace lumor {

void Playlist::Add(const std::string& path)
{
    if (path.empty())
        return;
    paths_.push_back(path);
    clips_.resize(paths_.size());
    clipTitles_.resize(paths_.size());
}

void Playlist::AddClip(AudioClip clip, const std::string& title)
{
    paths_.push_back({});
    clips_.resize(paths_.size());
    clipTitles_.resize(paths_.size());
    clips_.back() = std::make_unique<AudioClip>(std::move(clip));
    clipTitles_.back() = title;
}

bool Playlist::Start(std::string& error)
{
    if (paths_.empty()) {
        error = "nothing to play";
        return false;
    }
    if (!Open(0, 1, error))
        return false;
    player_.Play();
    return true;
}

bool Playlist::Open(size_t index, int direction, std::string& error)
{
    player_.Close();
    clip_ = nullptr;
    std::string firstError;
    for (size_t i = index; i < paths_.size(); i += static_cast<size_t>(direction)) {
        std::string trackError;
        const AudioClip* clip = nullptr;
        if (paths_[i].empty()) {
            clip = clips_[i].get();
        } else if (AudioClip::Load(paths_[i], loaded_, trackError)) {
            if (loaded_.Empty())
                trackError = paths_[i] + ": the file holds no audio";
            else
                clip = &loaded_;
        }
        if (clip && !player_.Open(*clip, trackError))
            clip = nullptr;
        if (clip) {
            clip_ = clip;
            current_ = i;
            title_ = paths_[i].empty() ? clipTitles_[i] : TrackDisplayName(paths_[i]);
            return true;
        }
        // A track that does not play is skipped, as a player does, but said; a lone
        // file's error is the run's one line, said by the caller.
        if (paths_.size() > 1)
            Fail(trackError);
        ++failures_;
        if (firstError.empty())
            firstError = trackError;
        if (direction < 0 && i == 0)
            break;
    }
    error = paths_.size() == 1 ? firstError : "none of the files could be played";
    return false;
}

void Playlist::Spectrum(uint8_t out[kSpectrumBands])
{
    if (!clip_ || !player_.IsOpen()) {
        std::memset(out, 0, kSpectrumBands);
        return;
    }
    const std::vector<float>& mono = clip_->Mono();
    analyzer_.Compute(mono.data(), static_cast<int64_t>(mono.size()), player_.HeardSample(),
                      out);
}

bool Playlist::Finished()
{
    if (!finished_ && clip_ && player_.IsFinished()) {
        std::string error;
        if (current_ + 1 < paths_.size() && Open(current_ + 1, 1, error))
            player_.Play();
        else
            finished_ = true;
    }
    return finished_;
}

void Playlist::Next()
{
    if (current_ + 1 >= paths_.size())
        return;
    std::string error;
    size_t before = current_;
    if (Open(current_ + 1, 1, error) || Open(before, 1, error))
        player_.Play();
}

void Playlist::Previous()
{
    std::string error;
    size_t before = current_;
    if (current_ == 0) {
        player_.Seek(0);
        return;
    }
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
}

void Playlist::TogglePause()
{
    if (!player_.IsOpen())
        return;
    if (player_.IsPlaying())
        player_.Pause();
    else
        player_.Resume();
}

void Playlist::Stop()
{
    if (player_.IsOpen())
        player_.Stop();
}

void Playlist::Seek(double deltaSeconds)
{
    if (player_.IsOpen())
        player_.Seek(player_.HeardSeconds() + deltaSeconds);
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
    default: break;
    }
}

void Playlist::OnDrop(const std::string& path)
{
    Add(path);
    // A drop after the last track ended starts it at once.
    if (finished_ || !clip_) {
        std::string error;
        if (Open(paths_.size() - 1, 1, error)) {
            finished_ = false;
            player_.Play();
        }
    }
}

}  // namespace lumor
