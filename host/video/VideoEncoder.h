#pragma once

#include <cstdint>
#include <string>

#include "host/video/TempFile.h"
#include "host/video/VideoFormat.h"

#include <functional>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace lumor {

// A video is encoded in runs of this many seconds, each started afresh, wherever the
// parts of the render fall: so the same frames give the same video however many workers
// drew them. Parts of a video begin on these boundaries.
constexpr int kVideoRunSeconds = 4;
inline int64_t VideoRunFrames(int fps)
{
    return int64_t{kVideoRunSeconds} * fps;
}

// A video stream alone (yuv420p, by default H.264 in MP4): the sound of a render is
// encoded apart (EncodedAudio) and muxed in by the join. Writes to a temporary file beside
// the target and renames it on Finish; without a successful Finish the temporary is
// removed, so a partial file never carries the target's name.
class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Before Open: the frames are numbered from `firstFrame` (their timestamps in the
    // frame-rate time base), and every `runFrames` frames from `runOrigin` a run starts
    // with a key frame and a fresh encoder, so that a part of a render that begins on a
    // run is encoded exactly as in the whole. 0: one run.
    void SetFrameNumbers(int64_t firstFrame, int64_t runOrigin, int64_t runFrames)
    {
        firstFrame_ = firstFrame;
        runOrigin_ = runOrigin;
        runFrames_ = runFrames;
    }
    // Before Open: a tag of the file's.
    void AddTag(std::string key, std::string value)
    {
        extraTags_.emplace_back(std::move(key), std::move(value));
    }

    // Before Open: runs on the finished file before it takes the target's name, and may
    // change its bytes in place (Matroska's checksums are left out for it). False (with
    // `error`) fails the Finish.
    void SetBeforeCommit(std::function<bool(const std::string& path, std::string& error)> step)
    {
        beforeCommit_ = std::move(step);
    }

    // Width and height must be even. `format` must pass its Check().
    bool Open(const std::string& path, int width, int height, int fps, const VideoFormat& format,
              std::string& error);
    bool Open(const std::string& path, int width, int height, int fps, std::string& error)
    {
        return Open(path, width, height, fps, VideoFormat{}, error);
    }
    // `rgba` is width*height*4 bytes, top row first.
    bool AddFrame(const uint8_t* rgba, std::string& error);
    bool Finish(std::string& error);

    int64_t FrameCount() const { return frames_; }

private:
    bool OpenVideo(const VideoFormat& format, std::string& error);
    bool OpenVideoCodec(std::string& error);
    bool EncodeVideo(AVFrame* frame, std::string& error);
    bool Drain(std::string& error);
    bool Fail(const std::string& what, int code, std::string& error);
    void Abort();

    std::string path_;
    TempFile temp_;
    int width_ = 0;
    int height_ = 0;
    int fps_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
    int64_t firstFrame_ = 0;
    int64_t runOrigin_ = 0;
    int64_t runFrames_ = 0;
    std::vector<std::pair<std::string, std::string>> extraTags_;
    std::function<bool(const std::string& path, std::string& error)> beforeCommit_;
    VideoFormat settings_;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVFrame* videoFrame_ = nullptr;
    SwsContext* sws_ = nullptr;

    AVPacket* packet_ = nullptr;
};

}  // namespace lumor
