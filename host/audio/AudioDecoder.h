// A song file read as a stream: any audio FFmpeg reads (WAV, FLAC, MP3, Ogg Vorbis, Opus,
// AAC/M4A...) at its own rate, converted to stereo float in -1..1. It holds only
// FFmpeg's buffers and one decoded block, whatever the song's length.
#pragma once

#include "host/audio/SampleStream.h"
#include "host/media/Ffmpeg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumor {

class AudioDecoder : public SampleStream {
public:
    AudioDecoder();
    ~AudioDecoder() override;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Opens the file and decodes its first block, so a file with no audio that decodes
    // fails here. Errors are one line: "cannot decode song.mp3: <why>".
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return format_ != nullptr; }

    int SampleRate() const override { return rate_; }
    // At the end, a file shorter than its header states, or cut inside its last packet,
    // gives -1 with "file is truncated...": what came before it was good audio.
    int64_t Read(float* stereo, int64_t frames, std::string& error) override;
    // With FFmpeg's seek, then decoded up to the exact frame; a file that cannot seek is
    // read again from the start.
    bool Seek(int64_t frame, std::string& error) override;
    int64_t LengthFrames() const override { return lengthFrames_; }

    // The next frame Read gives.
    int64_t Position() const { return position_; }

    // Reads the whole file once, keeping nothing, and gives its exact length in frames;
    // fails as Read would. `keepGoing`, when given, is asked between blocks and stops
    // the read (false with an empty error) when it says no.
    // `warning`, when given, gets the line that a file read to its end despite its header
    // (an MP3 shorter than it claims) is worth.
    static bool Measure(const std::string& path, int64_t& frames, int& rate, std::string& error,
                        bool (*keepGoing)() = nullptr, std::string* warning = nullptr);

private:
    // Decodes the next block into pending_: its frame count, 0 at the end, -1 on error.
    int64_t Refill(std::string& error);
    bool Convert(std::string& error);  // frame_ into pending_
    bool EndChecks(std::string& error);
    bool Fail(const std::string& why, std::string& error);
    bool Reopen(std::string& error);

    std::string path_;
    std::string name_;  // the path as given, for messages
    InputFormatPtr format_;
    CodecContextPtr codec_;
    SwrPtr swr_;
    PacketPtr packet_;
    FramePtr frame_;
    int stream_ = -1;
    int rate_ = 0;
    int64_t lengthFrames_ = -1;
    double statedSeconds_ = 0.0;  // a header's length that can tell a cut file; 0 when none

    // Converted frames not yet read, interleaved; pendingAt_ frames of them already were.
    std::vector<float> pending_;
    size_t pendingAt_ = 0;
    int64_t blockPts_ = 0;  // the pending block's time stamp, in the stream's time base
    int64_t position_ = 0;
    int64_t produced_ = 0;  // frames decoded since the start, when no seek broke the count
    bool seeked_ = false;
    bool draining_ = false;  // the demuxer is done; the decoder gives what it still holds
    bool ended_ = false;
    bool failed_ = false;
    std::string error_;  // why it failed, for every later Read
    std::string warning_;
    int decodeErrors_ = 0;
    bool lastPacketBad_ = false;
    bool unsizedWav_ = false;  // its sizes unknown: the audio runs to the end of the file
    int frameFormat_ = -1;
    int frameRate_ = 0;
    int frameChannels_ = 0;
};

}  // namespace lumor
