/*
 * Encodes RGBA pictures to a video stream with FFmpeg and puts the file in place only when it is
 * complete. Open creates a temporary beside the target, sets up muxer, codec and colour
 * conversion, and writes the header. AddFrame converts and encodes one picture at a time,
 * replacing the codec context at each run boundary while the muxer stays open. Finish flushes the
 * codec, closes the file, runs the optional hook and renames the temporary. Errors on the way
 * release everything and remove the temporary, after which AddFrame and Finish refuse to work
 * until the next Open.
 */
#include "host/video/VideoEncoder.h"

#include "host/media/Ffmpeg.h"
#include "host/video/TempFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace lumor {

namespace {

// Each encoder's own names for quality and speed. Speeds favour finishing: an offline
// render already takes longer than the song on software GL.
void SetEncoderOptions(AVCodecContext* video, const char* encoder, const VideoFormat& format)
{
    const std::string name = encoder;
    const std::string crf = std::to_string(format.Crf());
    void* priv = video->priv_data;
    if (name == "libx264" || name == "libx265") {
        av_opt_set(priv, "crf", crf.c_str(), 0);
        av_opt_set(priv, "preset", format.Preset(), 0);
        if (name == "libx265")
            av_opt_set(priv, "x265-params", "log-level=error", 0);
#if defined(__x86_64__) || defined(__i386__)
        // x264's AVX-512 code makes output that depends on memory it never wrote: the same
        // frames encoded twice in one process differ. Without it (AVX2 is present wherever
        // AVX-512 is) a run is encoded alike wherever it falls, and its speed is the same.
        if (name == "libx264" && __builtin_cpu_supports("avx512f"))
            av_opt_set(priv, "x264-params", "asm=AVX2", 0);
#endif
    } else if (name == "libvpx-vp9") {
        video->bit_rate = 0;  // with a CRF: constant quality
        av_opt_set(priv, "crf", crf.c_str(), 0);
        av_opt_set(priv, "deadline", "good", 0);
        av_opt_set_int(priv, "cpu-used", 4, 0);
        av_opt_set_int(priv, "row-mt", 1, 0);
    } else if (name == "libaom-av1") {
        video->bit_rate = 0;
        av_opt_set(priv, "crf", crf.c_str(), 0);
        av_opt_set(priv, "usage", "realtime", 0);
        av_opt_set_int(priv, "cpu-used", 8, 0);
        av_opt_set_int(priv, "row-mt", 1, 0);
    } else if (name == "librav1e") {
        // Maps the CRF onto a scale that ends at 255: 63 becomes 255, and 30 becomes 7650 / 63 =
        // 121.
        av_opt_set_int(priv, "qp", format.Crf() * 255 / 63, 0);
        av_opt_set_int(priv, "speed", 10, 0);
    } else if (name == "libsvtav1") {
        // The final 0 keeps a value the user has already set in the environment.
        setenv("SVT_LOG", "1", 0);  // errors only, not its banner
        av_opt_set(priv, "crf", crf.c_str(), 0);
        av_opt_set_int(priv, "preset", 8, 0);
    }
}

}  // namespace

VideoEncoder::~VideoEncoder()
{
    Abort();
}

// Builds the whole message before Abort releases the state, and returns false so that callers can
// return its result directly. A negative code adds FFmpeg's own text, alone when `what` is empty;
// a code of 0 adds nothing.
bool VideoEncoder::Fail(const std::string& what, int code, std::string& error)
{
    error = "cannot write " + path_ + ": " + what +
            (code < 0 ? (what.empty() ? "" : ": ") + AvError(code) : "");
    failed_ = true;
    Abort();
    return false;
}

// Works on a half-open or already closed encoder too: FFmpeg's free functions accept null, and
// each pointer is null afterwards. The output must be closed first, because freeing the format
// context does not close it. The stream belongs to that context and is not freed by itself. After
// a successful Commit the temporary has no path left, so the finished file stays.
void VideoEncoder::Abort()
{
    if (format_ && format_->pb)
        avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    videoStream_ = nullptr;
    avcodec_free_context(&video_);
    av_frame_free(&videoFrame_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    temp_.Remove();
}

bool VideoEncoder::Open(const std::string& path, int width, int height, int fps,
                        const VideoFormat& format, std::string& error)
{
    // Drops a file still in progress from an earlier Open.
    Abort();
    path_ = path;
    failed_ = false;
    std::string missing;
    if (!StartFfmpeg(missing))
        return Fail(missing, 0, error);
    frames_ = 0;
    if (width <= 0 || height <= 0 || (width % 2) || (height % 2) || fps <= 0)
        return Fail("the video size must be even and the frame rate positive", 0, error);
    const std::string why = format.Check();
    if (!why.empty())
        return Fail(why, 0, error);
    width_ = width;
    height_ = height;
    fps_ = fps;

    // CreateBeside writes a complete message with the target's name, so Fail would only add its
    // prefix a second time.
    if (!temp_.CreateBeside(path, error)) {
        failed_ = true;
        return false;
    }
    // The muxer is named outright because the temporary's name ends in random characters, not in
    // an extension FFmpeg could guess from.
    const char* muxer = VideoFormat::MuxerName(format.container);
    int rc = avformat_alloc_output_context2(&format_, nullptr, muxer, temp_.Path().c_str());
    if (rc < 0 || !format_)
        return Fail(std::string("no ") + muxer + " muxer", rc, error);
    // This flag asks the muxer to leave out random or changing data, so that equal input can give
    // equal bytes.
    if (VideoFormat::RandomUnlessBitexact(format.container))
        format_->flags |= AVFMT_FLAG_BITEXACT;
    packet_ = av_packet_alloc();
    if (!packet_)
        return Fail("out of memory", 0, error);
    // The song's tags are the joined file's (VideoJoiner); a segment carries its own.
    for (const auto& [key, value] : extraTags_)
        av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0);

    // The streams have to be complete before the header is written, as it describes them.
    if (!OpenVideo(format, error))
        return false;

    rc = avio_open(&format_->pb, temp_.Path().c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return Fail("", rc, error);
    AVDictionary* options = nullptr;
    // The index up front, so players can start before the whole file is read.
    if (format.container == VideoContainer::Mp4 || format.container == VideoContainer::Mov)
        av_dict_set(&options, "movflags", "+faststart", 0);
    // The hook is given the finished file and may change bytes in it, which would leave Matroska's
    // stored checksums wrong.
    if (beforeCommit_ && format.container == VideoContainer::Mkv)
        av_dict_set(&options, "write_crc32", "0", 0);
    rc = avformat_write_header(format_, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (rc < 0)
        return Fail("", rc, error);
    return true;
}

bool VideoEncoder::OpenVideo(const VideoFormat& format, std::string& error)
{
    settings_ = format;
    videoStream_ = avformat_new_stream(format_, nullptr);
    videoFrame_ = av_frame_alloc();
    if (!videoStream_ || !videoFrame_)
        return Fail("out of memory", 0, error);
    // The codec is opened before its parameters are copied, because opening it is what fills in
    // the extradata.
    if (!OpenVideoCodec(error))
        return false;
    int rc = avcodec_parameters_from_context(videoStream_->codecpar, video_);
    if (rc < 0)
        return Fail("", rc, error);
    // The tag Apple's players need to play HEVC from MP4 and QuickTime files.
    if (format.codec == VideoCodec::Hevc &&
        (format.container == VideoContainer::Mp4 || format.container == VideoContainer::Mov))
        videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    // A wish only: the muxer may choose another time base when it writes the header.
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;

    videoFrame_->format = AV_PIX_FMT_YUV420P;
    videoFrame_->width = width_;
    videoFrame_->height = height_;
    // The buffer's size follows from the format, width and height set just above.
    rc = av_frame_get_buffer(videoFrame_, 0);
    if (rc < 0)
        return Fail("", rc, error);
    sws_ = sws_getContext(width_, height_, AV_PIX_FMT_RGBA, width_, height_, AV_PIX_FMT_YUV420P,
                          SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_)
        return Fail("cannot convert the frames", 0, error);
    // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    return true;
}

// Runs once from OpenVideo and again at each new run, always from the stored size, rate and
// settings, so that the contexts are set up alike. The caller must have freed the previous
// context.
bool VideoEncoder::OpenVideoCodec(std::string& error)
{
    const char* encoderName = VideoFormat::EncoderFor(settings_.codec);
    const AVCodec* encoder = encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr;
    const std::string codecName = VideoFormat::CodecName(settings_.codec);
    if (!encoder)
        return Fail("no " + codecName + " encoder", 0, error);
    video_ = avcodec_alloc_context3(encoder);
    if (!video_)
        return Fail("out of memory", 0, error);
    video_->width = width_;
    video_->height = height_;
    // One tick is one frame: at 60 fps, timestamp 120 is 2 seconds.
    video_->time_base = AVRational{1, fps_};
    video_->framerate = AVRational{fps_, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // Allows at most two seconds between key frames, 120 frames at 60 fps.
    video_->gop_size = 2 * fps_;
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    // The private options exist once the context is allocated for this encoder, and they must be
    // set before it is opened.
    SetEncoderOptions(video_, encoderName, settings_);
    // Containers such as MP4 keep the codec's headers once for the whole stream, so the encoder
    // must put them in its extradata and not in the packets.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(video_, encoder, nullptr);
    if (rc < 0)
        return Fail("cannot open the " + codecName + " encoder", rc, error);
    return true;
}

bool VideoEncoder::Drain(std::string& error)
{
    std::string what;
    const int rc = WriteEncodedPackets(video_, format_, videoStream_, packet_, what);
    return rc < 0 ? Fail(what, rc, error) : true;
}

// A null frame tells the codec to give up what it still holds. After that it takes no more frames,
// so the context must be replaced or the file finished.
bool VideoEncoder::EncodeVideo(AVFrame* frame, std::string& error)
{
    const int rc = avcodec_send_frame(video_, frame);
    if (rc < 0)
        return Fail("encoding failed", rc, error);
    return Drain(error);
}

bool VideoEncoder::AddFrame(const uint8_t* rgba, std::string& error)
{
    if (!format_ || failed_) {
        error = "cannot write " + path_ + ": the encoder is not open";
        return false;
    }
    const int64_t number = firstFrame_ + frames_;
    // Runs are counted from runOrigin_, not from this file's start: with first frame 300, origin 0
    // and runs of 240, the codec is replaced at frame 480, after 180 frames. The first frame never
    // does this, as its codec is new, and a run length of 0 turns it off before the division.
    if (frames_ > 0 && runFrames_ > 0 && (number - runOrigin_) % runFrames_ == 0) {
        // A new run: the old encoder gives up all it holds, and a new one starts afresh.
        // Its headers are those already in the file, as the same settings give the same.
        if (!EncodeVideo(nullptr, error))
            return false;
        avcodec_free_context(&video_);
        if (!OpenVideoCodec(error))
            return false;
        const AVCodecParameters* stream = videoStream_->codecpar;
        // The file's header is already written, so packets made with other codec headers could not
        // be decoded from it. With no extradata there is nothing to compare.
        if (video_->extradata_size != stream->extradata_size ||
            (stream->extradata_size > 0 &&
             std::memcmp(video_->extradata, stream->extradata,
                         static_cast<size_t>(stream->extradata_size)) != 0))
            return Fail("the encoder's headers changed between runs", 0, error);
    }
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    int rc = av_frame_make_writable(videoFrame_);
    if (rc < 0)
        return Fail("", rc, error);
    const uint8_t* src[1] = {rgba};
    const int srcStride[1] = {width_ * 4};
    sws_scale(sws_, src, srcStride, 0, height_, videoFrame_->data, videoFrame_->linesize);
    // The timestamp is the frame's number in the render, so a file that begins at frame 300 begins
    // at timestamp 300.
    videoFrame_->pts = number;
    if (!EncodeVideo(videoFrame_, error))
        return false;
    ++frames_;
    return true;
}

bool VideoEncoder::Finish(std::string& error)
{
    if (!format_ || failed_) {
        error = "cannot write " + path_ + ": the encoder is not open";
        return false;
    }
    if (!EncodeVideo(nullptr, error))
        return false;
    int rc = av_write_trailer(format_);
    if (rc < 0)
        return Fail("", rc, error);
    // Closing writes out what is still buffered, so a full disk may show only here, before the
    // rename.
    rc = avio_closep(&format_->pb);
    if (rc < 0)
        return Fail("", rc, error);
    // The hook sees a closed, complete file under its temporary name. It sets the error itself,
    // and its failure leaves the target untouched.
    if (beforeCommit_ && !beforeCommit_(temp_.Path(), error)) {
        failed_ = true;
        Abort();
        return false;
    }
    const bool ok = temp_.Commit(error);
    // Frees the codec and muxer after either result; a second Finish then reports that the encoder
    // is not open.
    Abort();
    return ok;
}

}  // namespace lumor
