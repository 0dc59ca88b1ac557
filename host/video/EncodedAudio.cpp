/*
 * Encodes a whole sound track on a worker thread and keeps the packets in memory, each with the
 * count of video frames reached when it came out. Start launches Encode, and Finish waits for it
 * and reports how it went. The worker fills the packets, parameters, time base and error without a
 * lock, so they may be read only after Finish has joined it.
 */
#include "host/video/EncodedAudio.h"

#include "host/app/Interruption.h"
#include "host/audio/SampleStream.h"
#include "host/video/AudioTrackEncoder.h"

#include <cassert>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lumor {

EncodedAudio::~EncodedAudio()
{
    // The join must come before Release, or the packets would be freed while the worker is still
    // adding to them.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    Release();
}

void EncodedAudio::Release()
{
    for (Packet& packet : packets_)
        av_packet_free(&packet.packet);
    packets_.clear();
    avcodec_parameters_free(&parameters_);
}

AVRational EncodedAudio::TimeBase() const
{
    return AVRational{timeBase_[0], timeBase_[1]};
}

void EncodedAudio::Start(SampleStream* audio, int64_t frames, int fps, const VideoFormat& format,
                         const std::string& path)
{
    assert(!thread_.joinable() && frames >= 0 && fps > 0);
    Release();
    ok_ = false;
    error_.clear();
    frames_ = frames;
    stop_ = false;
    // The format and path are copied because the thread outlives this call. `audio` is a bare
    // pointer and must stay valid until the join.
    thread_ = std::thread([this, audio, fps, format, path] { Encode(audio, fps, format, path); });
}

bool EncodedAudio::Finish(std::string& error)
{
    assert(thread_.joinable());
    thread_.join();
    if (!ok_) {
        error = error_;
        Release();
    }
    return ok_;
}

void EncodedAudio::Encode(SampleStream* audio, int fps, VideoFormat format, std::string path)
{
    if (!audio || audio->LengthFrames() == 0) {
        // Counts as success with no packets and null parameters.
        ok_ = true;  // no sound
        return;
    }
    int64_t written = 0;  // video frames, as the join counts them
    AudioTrackEncoder encoder;
    auto keep = [&](AVPacket* packet) {
        AVPacket* kept = av_packet_alloc();
        if (!kept)
            return AVERROR(ENOMEM);
        // Takes over the data and leaves the encoder's packet blank for its next use.
        av_packet_move_ref(kept, packet);
        packets_.push_back({kept, written});
        return 0;
    };
    if (!encoder.Open(keep, path, audio, format, error_))
        return;
    parameters_ = avcodec_parameters_alloc();
    if (!parameters_ || avcodec_parameters_from_context(parameters_, encoder.Codec()) < 0) {
        error_ = "cannot write " + path + ": out of memory";
        return;
    }
    timeBase_[0] = encoder.Codec()->time_base.num;
    timeBase_[1] = encoder.Codec()->time_base.den;
    // The steps of a join that encodes as it goes: after each video frame, the sound up to it.
    while (written < frames_) {
        if (stop_ || Interrupted()) {
            error_ = "interrupted";
            return;
        }
        // Raised before encoding, so packets from the first step carry 1. Those flushed by the
        // encoder's Finish carry the full count.
        ++written;
        if (!encoder.EncodeUpTo(written, fps, error_))
            return;
    }
    ok_ = encoder.Finish(frames_, fps, error_);
}

}  // namespace lumor
