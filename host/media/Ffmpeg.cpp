/*
 * Opens one local file for demuxing under tight limits, drains encoders into muxers, and frees
 * FFmpeg's objects through smart-pointer deleters. OpenInputFile checks the path, then hands
 * FFmpeg a context whose open hook admits just that path, whose callback polls for interruption,
 * and whose whitelists limit protocols and formats. WriteEncodedPackets joins the other two packet
 * helpers: TakeEncodedPackets pulls from the codec, MuxPacket retimes and writes.
 */
#include "host/media/Ffmpeg.h"

#include "host/app/Interruption.h"
#include "host/media/FfmpegLibraries.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace lumor {
namespace {

// Demuxers that open what the file names: other files (scripts of parts, playlists of
// segments, image sequences, packages of assets), network addresses, or scripts to run.
constexpr const char* kChainingDemuxers[] = {"concat", "dash",     "hls",        "image2",
                                             "imf",    "rtp",      "rtsp",       "sap",
                                             "sdp",    "avisynth", "vapoursynth"};

// Builds the list once by walking the demuxers FFmpeg has registered, so it fits the loaded build:
// from aac, concat and wav it would make "aac,wav".
const std::string& AllowedDemuxers()
{
    static std::once_flag once;
    static std::string allowed;
    std::call_once(once, [] {
        void* at = nullptr;
        while (const AVInputFormat* demuxer = av_demuxer_iterate(&at)) {
            const std::string name = demuxer->name;
            bool chaining = false;
            for (const char* other : kChainingDemuxers)
                chaining = chaining || name == other;
            if (!chaining)
                allowed += (allowed.empty() ? "" : ",") + name;
        }
    });
    return allowed;
}

using IoOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
// The opener FFmpeg gives a fresh context, kept so that OpenOnlyTheNamedFile can delegate to it.
std::atomic<IoOpen> g_defaultIoOpen{nullptr};

// The one file named, once: a movie's references to other files, or any second resource
// a demuxer asks for, are refused.
int OpenOnlyTheNamedFile(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                         AVDictionary** options)
{
    // A set pb means the input is already open, so even a second request for the same URL fails.
    // The URL compared still carries the "file:" prefix that OpenInputFile put there.
    if (format->pb || !format->url || std::strcmp(url, format->url) != 0)
        return AVERROR(EPERM);
    return g_defaultIoOpen.load()(format, pb, url, flags, options);
}

int InterruptRequested(void*)
{
    return Interrupted() ? 1 : 0;
}

}  // namespace

std::string AvError(int code)
{
    if (code == kAvErrorNotAFile)
        return "not a regular file";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool StartFfmpeg(std::string& error)
{
    if (!FfmpegLibraries::LoadAll(error))
        return false;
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
        // EAGAIN means the encoder wants more input, and EOF that it is fully flushed: both end
        // the drain normally.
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
    // Timestamps count ticks: pts 3 in 1/25 becomes 1536 in a 1/12800 stream. A muxer may change
    // the stream's time base when it writes its header, so it is read here for each packet.
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    // Takes over the packet's data and leaves it blank, so the loop in TakeEncodedPackets can
    // reuse it without unreferencing.
    return av_interleaved_write_frame(muxer, packet);
}

int WriteEncodedPackets(AVCodecContext* codec, AVFormatContext* muxer, AVStream* stream,
                        AVPacket* packet, std::string& what)
{
    return TakeEncodedPackets(
        codec, packet,
        [&](AVPacket* ready) { return MuxPacket(muxer, stream, ready, codec->time_base); }, what);
}

int OpenInputFile(const std::string& path, InputFormatPtr& format)
{
    format.reset();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return AVERROR(errno);
    if (S_ISDIR(st.st_mode))
        return AVERROR(EISDIR);
    if (!S_ISREG(st.st_mode))
        return kAvErrorNotAFile;
    if (Interrupted())
        return AVERROR_EXIT;

    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return AVERROR(ENOMEM);
    IoOpen expected = nullptr;
    // The first open stores the default; later exchanges find it set and change nothing. This must
    // come before the hook is replaced, or OpenOnlyTheNamedFile would end up calling itself.
    g_defaultIoOpen.compare_exchange_strong(expected, context->io_open);
    context->io_open = &OpenOnlyTheNamedFile;
    context->interrupt_callback.callback = &InterruptRequested;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", AllowedDemuxers().c_str(), 0);
    // "file:" makes FFmpeg take the whole name as a path, whatever it begins with.
    const int rc = avformat_open_input(&context, ("file:" + path).c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, which is still ours
    // to free.
    av_dict_free(&options);
    if (rc < 0)
        return rc;  // FFmpeg has freed the context
    format.reset(context);
    return 0;
}

void InputFormatCloser::operator()(AVFormatContext* format) const
{
    avformat_close_input(&format);
}

void OutputFormatCloser::operator()(AVFormatContext* format) const
{
    // avformat_free_context does not close the file. Formats flagged AVFMT_NOFILE do their own
    // I/O, so their pb is left alone.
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
