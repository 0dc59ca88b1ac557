// The sound of a video, encoded on a thread of its own while the frames are drawn and
// kept until the parts are joined. Encoding it in the join made a wait of its own at the
// end of every render: about a second for each 15 seconds of song, with the cores idle.
// Each packet keeps how many video frames were written when a direct encode gave it, so
// the join muxes them in the same order, and the file's bytes do not change.
#pragma once

#include "host/video/VideoFormat.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct AVCodecParameters;
struct AVPacket;
struct AVRational;

namespace lumor {

class SampleStream;

class EncodedAudio {
public:
    EncodedAudio() = default;
    // Stops an encoding still running and waits for it.
    ~EncodedAudio();
    EncodedAudio(const EncodedAudio&) = delete;
    EncodedAudio& operator=(const EncodedAudio&) = delete;

    // Starts encoding the sound of `frames` video frames at `fps` for a file of
    // `format`'s container, read from `audio` where it stands; `audio` must outlive this
    // and is not touched by anything else until Finish. Errors name `path`.
    void Start(SampleStream* audio, int64_t frames, int fps, const VideoFormat& format,
               const std::string& path);
    // Waits for the encoding. False with its error, one line; "interrupted" on Ctrl-C.
    bool Finish(std::string& error);

    // After a Finish that succeeded. Empty when the audio has no samples: then the video
    // has no sound.
    bool Empty() const { return parameters_ == nullptr; }
    int64_t Frames() const { return frames_; }
    const AVCodecParameters* Parameters() const { return parameters_; }
    AVRational TimeBase() const;  // the packets' timestamps'

    struct Packet {
        AVPacket* packet = nullptr;  // owned; timestamps in the time base
        int64_t afterFrames = 0;     // muxed once this many video frames are
    };
    const std::vector<Packet>& Packets() const { return packets_; }

private:
    void Encode(SampleStream* audio, int fps, VideoFormat format, std::string path);
    void Release();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool ok_ = false;
    std::string error_;
    int64_t frames_ = 0;
    AVCodecParameters* parameters_ = nullptr;
    int timeBase_[2] = {0, 1};
    std::vector<Packet> packets_;
};

}  // namespace lumor
