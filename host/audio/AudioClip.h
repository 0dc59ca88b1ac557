#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumor {

// PCM held in memory: always stereo, interleaved float in -1..1, with a mono mix kept
// beside it because the spectrum is taken from mono. For short audio (tests, fuzzing);
// songs are read as an AudioDecoder stream.
class AudioClip {
public:
    static constexpr int kChannels = 2;

    // Decodes a whole file as AudioDecoder does. On failure `out` is left empty and `error`
    // holds one line such as "cannot decode song.mp3: not an audio file FFmpeg can read".
    static bool Load(const std::string& path, AudioClip& out, std::string& error);

    // Takes ownership of interleaved stereo samples (size must be even).
    static AudioClip FromInterleaved(std::vector<float> stereo, int sampleRate);

    int SampleRate() const { return sampleRate_; }
    // Samples per channel.
    int64_t FrameCount() const { return static_cast<int64_t>(mono_.size()); }
    const std::vector<float>& Interleaved() const { return stereo_; }
    const std::vector<float>& Mono() const { return mono_; }
    bool Empty() const { return mono_.empty(); }
    double DurationSeconds() const;

    // The part from startSeconds lasting durationSeconds, clamped to the clip
    // (a negative duration means "to the end").
    AudioClip Slice(double startSeconds, double durationSeconds) const;

private:
    void BuildMono();

    int sampleRate_ = 0;
    std::vector<float> stereo_;
    std::vector<float> mono_;
};

}  // namespace lumor
