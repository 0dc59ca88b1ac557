// The sound of a video file being written: AAC, or Opus (else Vorbis) in WebM, read from
// a sample stream as the video goes and cut to the video's length.
#pragma once

#include "host/video/VideoFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVAudioFifo;

namespace lumor {

class SampleStream;

class AudioTrackEncoder {
public:
    AudioTrackEncoder() = default;
    ~AudioTrackEncoder() { Close(); }
    AudioTrackEncoder(const AudioTrackEncoder&) = delete;
    AudioTrackEncoder& operator=(const AudioTrackEncoder&) = delete;

    // Each packet, in the encoder's time base, goes to `take`, which moves it out and
    // returns 0, or an FFmpeg error. The encoder is set up for a file of `format`'s
    // container. `audio` is read from where it stands and must outlive the encoder.
    // Errors name `path`.
    using PacketSink = std::function<int(AVPacket* packet)>;
    bool Open(PacketSink take, const std::string& path, SampleStream* audio,
              const VideoFormat& format, std::string& error);
    // After Open: the encoder, for the stream's parameters and time base.
    const AVCodecContext* Codec() const { return audio_; }
    // Writes the audio of the first `frames` video frames at `fps`, whole encoder frames
    // only; Finish writes the rest, and flushes.
    bool EncodeUpTo(int64_t frames, int fps, std::string& error);
    bool Finish(int64_t frames, int fps, std::string& error);
    void Close();

private:
    bool OpenEncoder(bool globalHeader, const std::string& path, SampleStream* audio,
                     const VideoFormat& format, std::string& error);
    bool Encode(int64_t endSample, bool flush, std::string& error);
    bool Drain(std::string& error);
    bool Fail(const std::string& what, int code, std::string& error);

    std::string path_;
    PacketSink take_;  // the muxer's stream, or the caller's
    SampleStream* clip_ = nullptr;
    std::vector<float> readBuffer_;
    bool clipEnded_ = false;
    AVCodecContext* audio_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    int64_t pts_ = 0;  // encoder samples sent
    int frameSize_ = 1024;
    int sampleFormat_ = 0;  // the encoder's AVSampleFormat
};

}  // namespace lumor
