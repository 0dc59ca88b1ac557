// Files played one after the other, with a media player's transport keys, volume,
// shuffle and repeat. The next track is opened and queued on the output before the one
// playing ends, so the two join without a gap. The transport's actions are its public
// methods, for the keys and any other remote alike.
#pragma once

#include "host/playlist/StandardInputSong.h"
#include "host/media/TrackInfo.h"
#include "host/audio/AudioDecoder.h"
#include "host/audio/AudioPlayer.h"
#include "host/audio/SoundSource.h"
#include "host/audio/SpectrumAnalyzer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lumor {

struct Track {
    std::string path;                      // empty for a stream made in memory
    std::shared_ptr<SampleStream> stream;  // that stream, played from its start
    std::string title;                     // shown for the stream; a file's comes from its tags
    bool failed = false;                   // did not play once: said then, skipped after
};

class Playlist : public SoundSource {
public:
    static constexpr double kSeekSeconds = 5.0;
    static constexpr int kVolumeStep = 5;
    // The next track is opened this long before the one playing ends.
    static constexpr double kPrepareSeconds = 5.0;
    // What the top band says while there is nothing to play.
    static constexpr const char* kDropHint = "Drop music here";

    Playlist();

    // A file, the entries of an M3U, M3U8 or PLS list, the audio files of a folder, or
    // "-" (or /dev/stdin) for the song on standard input, read once however often it is
    // named. What a list or folder could not give is said, one line each, and counts as a
    // failure.
    void Add(const std::string& path);
    // A stream made in memory (the demo tune), shown as `title`.
    void AddStream(std::shared_ptr<SampleStream> stream, const std::string& title);
    size_t Size() const { return tracks_.size(); }
    const std::vector<Track>& Tracks() const { return tracks_; }

    // Opens the first playable track and plays it; false (with `error`) when none plays.
    // An empty list starts with nothing to play, waiting for a drop, and then waits
    // again after its last track instead of ending the run.
    bool Start(std::string& error);

    void Begin() override;
    void Spectrum(uint8_t out[kSpectrumBands]) override;
    bool Finished() override;
    std::string Title() const override { return title_; }
    std::string TrackLine() const override { return line_; }
    // The tags of the track playing, as read when it opened; empty for a stream.
    const TrackTags& Tags() const { return tags_; }
    TransportState Transport() const override;
    void OnKey(int virtualKey) override;
    void HoldBack(double seconds) override { player_.SetDelay(seconds); }
    double HeldBackSeconds() const override { return player_.HeldBackSeconds(); }
    void OnDrop(const std::string& path) override;

    // Without repeat, next on the last track stops it.
    void Next();
    void Previous();
    void Play();
    void TogglePause();
    void Stop();
    void Seek(double deltaSeconds);

    // 0..100 in steps the keys move by; the change is handed to the volume listener.
    void SetVolume(int percent);
    int Volume() const { return volume_; }
    void ToggleMute();
    bool Muted() const { return muted_; }
    // Called with the new volume after each change by key, so it can be kept.
    void SetVolumeListener(std::function<void(int)> listener)
    {
        volumeListener_ = std::move(listener);
    }
    // Called with the track line each time a track starts, from Begin on.
    void SetTrackListener(std::function<void(const std::string&)> listener)
    {
        trackListener_ = std::move(listener);
    }

    // Shuffle plays the tracks not yet played in a random order; turned off, the list goes
    // on in its own order from the current track.
    void SetShuffle(bool on);
    // Repeat starts the list again after its last track.
    void SetRepeat(bool on);
    // Fixes the shuffle order, for tests.
    void SeedShuffle(uint32_t seed) { random_.seed(seed); }

    // The track playing, as an index into Tracks().
    size_t Current() const { return order_.empty() ? 0 : order_[current_]; }
    // The play order, as indices into Tracks().
    const std::vector<size_t>& Order() const { return order_; }
    // Tracks that could not be played (each was reported on standard error).
    int Failures() const { return failures_; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Opens the track at order position `at` or, when it does not play, the next ones in
    // `direction`; false when none did.
    bool Open(size_t at, int direction, std::string& error);
    // Add's files, folders and lists, with no standard input.
    void AddFiles(const std::string& path);
    // Opens the track at `at` into `decoder` (a file) or rewinds its stream; null when it
    // does not play, which is said once.
    SampleStream* OpenTrack(size_t at, AudioDecoder& decoder, std::string& error);
    // The track at `at` has started: its names, the listener.
    void Adopt(size_t at);
    // The order position after the current one, wrapping with repeat; kNone at the end.
    size_t After(size_t at) const;
    // Queues the track that follows when the one playing nears its end.
    void PrepareNext();
    // Takes the queued track back, after any change to what follows.
    void DropPrepared();
    // Follows the output onto the queued track once it has gone on to it.
    void SyncAdvance();
    void Append(const std::string& path);
    void ShuffleAfter(size_t at);
    void Changed() { ++changes_; }
    void ApplyGain();

    StandardInputSong standardInput_;  // outlives the decoder that may hold it open
    std::vector<Track> tracks_;
    std::vector<size_t> order_;  // play order over tracks_
    size_t current_ = 0;         // position in order_
    // Declared before the player, which reads them until it is closed.
    std::unique_ptr<AudioDecoder> decoder_;  // the track playing, when a file
    std::unique_ptr<AudioDecoder> next_;     // the track queued, when a file
    AudioPlayer player_;
    size_t prepared_ = kNone;                      // order position of the queued track
    uint64_t advances_ = 0;                        // the player's advances followed
    const SampleStream* playingStream_ = nullptr;  // what the output plays now
    SpectrumAnalyzer analyzer_;
    std::string title_;
    std::string line_;
    TrackTags tags_;
    bool finished_ = false;
    bool opened_ = false;
    bool stopped_ = false;
    bool waitsForDrops_ = false;
    bool begun_ = false;  // the first track's line waits for Begin
    int failures_ = 0;
    int volume_ = 100;
    bool muted_ = false;
    bool shuffle_ = false;
    bool repeat_ = false;
    uint64_t changes_ = 0;
    std::function<void(int)> volumeListener_;
    std::function<void(const std::string&)> trackListener_;
    std::mt19937 random_;
};

}  // namespace lumor
