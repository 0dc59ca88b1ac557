// Files played one after the other, with a media player's transport keys.
#pragma once

#include "host/VisualizationLoop.h"
#include "host/audio/AudioClip.h"
#include "host/audio/AudioPlayer.h"
#include "host/audio/SpectrumAnalyzer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace lumor {

class Playlist : public SoundSource {
public:
    static constexpr double kSeekSeconds = 5.0;

    void Add(const std::string& path);
    // A clip made in memory (the demo tune), shown as `title`.
    void AddClip(AudioClip clip, const std::string& title);
    size_t Size() const { return paths_.size(); }

    // Opens the first playable track and plays it; false (with `error`) when none plays.
    bool Start(std::string& error);

    void Spectrum(uint8_t out[kSpectrumBands]) override;
    bool Finished() override;
    std::string Title() const override { return title_; }
    void OnKey(int virtualKey) override;
    void OnDrop(const std::string& path) override;

    void Next();
    void Previous();
    void Play();
    void TogglePause();
    void Stop();
    void Seek(double deltaSeconds);
    size_t Current() const { return current_; }
    // Tracks that could not be played (each was reported on standard error).
    int Failures() const { return failures_; }

private:
    // Opens track `index` or, when it does not play, the next ones; false when none did.
    bool Open(size_t index, int direction, std::string& error);

    std::vector<std::string> paths_;  // empty entries stand for clips_
    std::vector<std::unique_ptr<AudioClip>> clips_;
    std::vector<std::string> clipTitles_;
    size_t current_ = 0;
    AudioClip loaded_;
    const AudioClip* clip_ = nullptr;
    AudioPlayer player_;
    SpectrumAnalyzer analyzer_;
    std::string title_;
    bool finished_ = false;
    int failures_ = 0;
};

}  // namespace lumor
