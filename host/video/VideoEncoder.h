#pragma once

#include <cstdint>
#include <string>

#include "host/audio/SampleStream.h"
#include "host/video/TempFile.h"
#include "host/video/VideoFormat.h"

#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct AVAudioFifo;

namespace lumor {

// Video (yuv420p, by default H.264 in MP4) with the stream's audio muxed in and cut
// to the video's length: AAC, or Opus in WebM. Writes to a temporary file beside the
// target and renames it on Finish; without a successful Finish the temporary is
// removed, so a partial file never carries the target's name.
class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Width and height must be even. `audio` may be null (no audio stream); it is read
    // from where it stands as the frames come, and must stay alive until Finish.
    // `format` must pass its Check().
    bool Open(const std::string& path, int width, int height, int fps, SampleStream* audio,
              const VideoFormat& format, std::string& error);
    bool Open(const std::string& path, int width, int height, int fps, SampleStream* audio,
              std::string& error)
    {
        return Open(path, width, height, fps, audio, VideoFormat{}, error);
    }
    // `rgba` is width*height*4 bytes, top row first.
    bool AddFrame(const uint8_t* rgba, std::string& error);
    bool Finish(std::string& error);

    int64_t FrameCount() const { return frames_; }
    const std::string& TemporaryPath() const { return temp_.Path(); }

private:
    bool OpenVideo(const VideoFormat& format, std::string& error);
    bool OpenAudio(const VideoFormat& format, std::string& error);
    bool EncodeVideo(AVFrame* frame, std::string& error);
    bool EncodeAudioUpTo(int64_t endSample, bool flush, std::string& error);
    bool Drain(AVCodecContext* codec, AVStream* stream, std::string& error);
    bool Fail(const std::string& what, int code, std::string& error);
    void Abort();

    std::string path_;
    TempFile temp_;
    int width_ = 0;
    int height_ = 0;
    int fps_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVFrame* videoFrame_ = nullptr;
    SwsContext* sws_ = nullptr;

    SampleStream* clip_ = nullptr;
    std::vector<float> readBuffer_;
    bool clipEnded_ = false;
    AVCodecContext* audio_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int64_t audioPts_ = 0;     // encoder samples sent
    int frameSize_ = 1024;
    int sampleFormat_ = 0;     // the audio encoder's AVSampleFormat
    AVAudioFifo* fifo_ = nullptr;

    AVPacket* packet_ = nullptr;
};

}  // namespace lumor
