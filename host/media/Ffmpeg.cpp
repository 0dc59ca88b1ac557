/*
 * Wraps the FFmpeg steps the host's users share: start-up, error text, draining an encoder and
 * releasing objects. StartFfmpeg has to come first, because it turns a missing library into an
 * error the caller can report. Packets then go from the codec through TakeEncodedPackets to a
 * callback, which for WriteEncodedPackets is MuxPacket. The deleters at the end let the header's
 * owning pointers release their objects.
 */
#include "host/media/Ffmpeg.h"

#include "host/media/FfmpegLibraries.h"

#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace lumor {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool StartFfmpeg(std::string& error)
{
    if (!FfmpegLibraries::LoadAll(error))
        return false;
    // Comes after LoadAll because av_log_set_level is itself a forwarder and would end the process
    // if libavutil could not be loaded. An unset, empty or "0..." variable keeps the log quiet.
    static std::once_flag once;
    std::call_once(once, [] {
        const char* verbose = std::getenv("LUMOR_FFMPEG_LOG");
        if (!verbose || !*verbose || *verbose == '0')
            av_log_set_level(AV_LOG_FATAL);
    });
    return true;
}

int TakeEncodedPackets(AVCodecContext* codec, AVPacket* packet,
                       const std::function<int(AVPacket* packet)>& take, std::string& what)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants another frame, EOF that it is fully flushed; neither is a
        // failure.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0) {
            what = "encoding failed";
            return rc;
        }
        rc = take(packet);
        if (rc < 0) {
            what.clear();
            return rc;
        }
    }
}

int MuxPacket(AVFormatContext* muxer, AVStream* stream, AVPacket* packet, AVRational from)
{
    // For example, pts 30 in units of 1/30 becomes 1000 in units of 1/1000.
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    return av_interleaved_write_frame(muxer, packet);
}

int WriteEncodedPackets(AVCodecContext* codec, AVFormatContext* muxer, AVStream* stream,
                        AVPacket* packet, std::string& what)
{
    return TakeEncodedPackets(
        codec, packet,
        [&](AVPacket* ready) { return MuxPacket(muxer, stream, ready, codec->time_base); }, what);
}

void InputFormatCloser::operator()(AVFormatContext* format) const
{
    avformat_close_input(&format);
}

void OutputFormatCloser::operator()(AVFormatContext* format) const
{
    // avformat_free_context does not close pb, so the file is closed first; AVFMT_NOFILE formats
    // have no file here to close.
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    avformat_free_context(format);
}

void CodecContextFreer::operator()(AVCodecContext* codec) const
{
    avcodec_free_context(&codec);
}
void FrameFreer::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}
void PacketFreer::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}
void SwrFreer::operator()(SwrContext* swr) const
{
    swr_free(&swr);
}
void SwsFreer::operator()(SwsContext* sws) const
{
    sws_freeContext(sws);
}

}  // namespace lumor
