// What every FFmpeg user in the host shares: its error text, its log kept quiet, and
// owners that release its objects on every path out.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVRational;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace lumor {

// What OpenInputFile refuses to open: a FIFO would block, a device never ends, and
// neither is a song someone saved. FFmpeg's own codes cannot say it.
constexpr int kAvErrorNotAFile = -static_cast<int>('L' | 'N' << 8 | 'R' << 16 | 'F' << 24);

// FFmpeg's text for an AVERROR code, and the host's for kAvErrorNotAFile.
std::string AvError(int code);

// What every entry into FFmpeg calls first: loads its libraries (FfmpegLibraries), so
// that a missing one fails the call in one line, and keeps their log quiet. They log to
// standard error on their own; the host reports failures in its own words, so their
// chatter keeps to fatal messages unless LUMOR_FFMPEG_LOG is set. Idempotent and
// thread-safe; false with `error` when the libraries cannot be loaded.
bool StartFfmpeg(std::string& error);

// Hands every packet that `codec` has ready to `take`, in the codec's time base; `take`
// returns 0 or an FFmpeg error. 0, or the error, with `what` "encoding failed" where the
// encoder failed and empty where `take` did.
int TakeEncodedPackets(AVCodecContext* codec, AVPacket* packet,
                       const std::function<int(AVPacket* packet)>& take, std::string& what);

// Writes `packet`, timed in `from`, to `stream` of `muxer`; 0 or the muxer's error.
int MuxPacket(AVFormatContext* muxer, AVStream* stream, AVPacket* packet, AVRational from);

// Writes every packet that `codec` has ready to `stream` of `muxer`, in the stream's time
// base; 0 or the error, as above.
int WriteEncodedPackets(AVCodecContext* codec, AVFormatContext* muxer, AVStream* stream,
                        AVPacket* packet, std::string& what);

struct InputFormatCloser {
    void operator()(AVFormatContext* format) const;
};
// An output context: its file, when open, is closed before the context goes.
struct OutputFormatCloser {
    void operator()(AVFormatContext* format) const;
};
struct CodecContextFreer {
    void operator()(AVCodecContext* codec) const;
};
struct FrameFreer {
    void operator()(AVFrame* frame) const;
};
struct PacketFreer {
    void operator()(AVPacket* packet) const;
};
struct SwrFreer {
    void operator()(SwrContext* swr) const;
};
struct SwsFreer {
    void operator()(SwsContext* sws) const;
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatCloser>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

// Opens the local file `path` to demux, and nothing else: it must be a regular file, the
// name is never read as a protocol ("http:", "tcp:", "subfile,", "concat:"), FFmpeg may
// use no protocol but `file`, the formats that read further files or addresses from the
// one named are not tried, and Ctrl-C or SIGTERM give up (AVERROR_EXIT). Every input the
// host demuxes is opened here, since its names come from lists and folders anyone can
// write. 0, or an AVERROR such as kAvErrorNotAFile.
int OpenInputFile(const std::string& path, InputFormatPtr& format);

}  // namespace lumor
