#include "host/video/VideoEncoder.h"

#include "host/media/Ffmpeg.h"
#include "host/video/TempFile.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace lumor {

namespace {

// AAC and Opus carry only some rates; anything else is resampled to 48 kHz.
int EncoderRate(const AVCodec* codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == wanted)
            return wanted;
    }
    return 48000;
}

// Planar float where the encoder takes it (AAC, Vorbis), else interleaved (libopus).
AVSampleFormat EncoderSampleFormat(const AVCodec* codec)
{
    if (!codec->sample_fmts)
        return AV_SAMPLE_FMT_FLTP;
    AVSampleFormat found = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP)
            return *f;
        if (*f == AV_SAMPLE_FMT_FLT)
            found = *f;
    }
    return found;
}

const AVCodec* AudioEncoderFor(VideoContainer container)
{
    if (container == VideoContainer::Webm) {
        for (const char* name : {"libopus", "libvorbis"}) {
            if (const AVCodec* codec = avcodec_find_encoder_by_name(name))
                return codec;
        }
        return nullptr;
    }
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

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
        av_opt_set_int(priv, "qp", format.Crf() * 255 / 63, 0);
        av_opt_set_int(priv, "speed", 10, 0);
    } else if (name == "libsvtav1") {
        setenv("SVT_LOG", "1", 0);  // errors only, not its banner
        av_opt_set(priv, "crf", crf.c_str(), 0);
        av_opt_set_int(priv, "preset", 8, 0);
    }
}

constexpr int kReadChunk = 4096;

}  // namespace

VideoEncoder::~VideoEncoder() { Abort(); }

bool VideoEncoder::Fail(const std::string& what, int code, std::string& error)
{
    error = "cannot write " + path_ + ": " + what + (code < 0 ? (what.empty() ? "" : ": ") + AvError(code) : "");
    failed_ = true;
    Abort();
    return false;
}

void VideoEncoder::Abort()
{
    if (format_ && format_->pb)
        avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    videoStream_ = audioStream_ = nullptr;
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&videoFrame_);
    av_frame_free(&audioFrame_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    swr_free(&swr_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    temp_.Remove();
    clip_ = nullptr;
}

bool VideoEncoder::Open(const std::string& path, int width, int height, int fps, SampleStream* audio,
                        const VideoFormat& format, std::string& error)
{
    Abort();
    path_ = path;
    QuietFfmpegLog();
    failed_ = false;
    frames_ = 0;
    audioPts_ = 0;
    clipEnded_ = false;
    if (width <= 0 || height <= 0 || (width % 2) || (height % 2) || fps <= 0)
        return Fail("the video size must be even and the frame rate positive", 0, error);
    const std::string why = format.Check();
    if (!why.empty())
        return Fail(why, 0, error);
    width_ = width;
    height_ = height;
    fps_ = fps;

    if (!temp_.CreateBeside(path, error)) {
        failed_ = true;
        return false;
    }
    const char* muxer = VideoFormat::MuxerName(format.container);
    int rc = avformat_alloc_output_context2(&format_, nullptr, muxer, temp_.Path().c_str());
    if (rc < 0 || !format_)
        return Fail(std::string("no ") + muxer + " muxer", rc, error);
    packet_ = av_packet_alloc();
    if (!packet_)
        return Fail("out of memory", 0, error);
    const std::pair<const char*, const std::string*> tags[] = {
        {"title", &format.tags.title}, {"artist", &format.tags.artist}, {"album", &format.tags.album}};
    for (const auto& [key, value] : tags) {
        if (!value->empty())
            av_dict_set(&format_->metadata, key, value->c_str(), 0);
    }

    if (!OpenVideo(format, error))
        return false;
    if (audio && audio->LengthFrames() != 0) {
        clip_ = audio;
        readBuffer_.resize(2 * kReadChunk);
        if (!OpenAudio(format, error))
            return false;
    }

    rc = avio_open(&format_->pb, temp_.Path().c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return Fail("", rc, error);
    AVDictionary* options = nullptr;
    // The index up front, so players can start before the whole file is read.
    if (format.container == VideoContainer::Mp4 || format.container == VideoContainer::Mov)
        av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (rc < 0)
        return Fail("", rc, error);
    return true;
}

bool VideoEncoder::OpenVideo(const VideoFormat& format, std::string& error)
{
    const char* encoderName = VideoFormat::EncoderFor(format.codec);
    const AVCodec* encoder = encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr;
    const std::string codecName = VideoFormat::CodecName(format.codec);
    if (!encoder)
        return Fail("no " + codecName + " encoder", 0, error);
    video_ = avcodec_alloc_context3(encoder);
    videoStream_ = avformat_new_stream(format_, nullptr);
    videoFrame_ = av_frame_alloc();
    if (!video_ || !videoStream_ || !videoFrame_)
        return Fail("out of memory", 0, error);
    video_->width = width_;
    video_->height = height_;
    video_->time_base = AVRational{1, fps_};
    video_->framerate = AVRational{fps_, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->gop_size = 2 * fps_;
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    SetEncoderOptions(video_, encoderName, format);
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(video_, encoder, nullptr);
    if (rc < 0)
        return Fail("cannot open the " + codecName + " encoder", rc, error);
    rc = avcodec_parameters_from_context(videoStream_->codecpar, video_);
    if (rc < 0)
        return Fail("", rc, error);
    // The tag Apple's players need to play HEVC from MP4 and QuickTime files.
    if (format.codec == VideoCodec::Hevc &&
        (format.container == VideoContainer::Mp4 || format.container == VideoContainer::Mov))
        videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;

    videoFrame_->format = AV_PIX_FMT_YUV420P;
    videoFrame_->width = width_;
    videoFrame_->height = height_;
    rc = av_frame_get_buffer(videoFrame_, 0);
    if (rc < 0)
        return Fail("", rc, error);
    sws_ = sws_getContext(width_, height_, AV_PIX_FMT_RGBA, width_, height_, AV_PIX_FMT_YUV420P,
                          SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_)
        return Fail("cannot convert the frames", 0, error);
    // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);
    return true;
}

bool VideoEncoder::OpenAudio(const VideoFormat& format, std::string& error)
{
    const AVCodec* codec = AudioEncoderFor(format.container);
    if (!codec)
        return Fail(format.container == VideoContainer::Webm ? "no Opus or Vorbis encoder" : "no AAC encoder", 0,
                    error);
    const AVSampleFormat sampleFormat = EncoderSampleFormat(codec);
    if (sampleFormat == AV_SAMPLE_FMT_NONE)
        return Fail(std::string("the ") + codec->name + " encoder takes no float samples", 0, error);
    sampleFormat_ = sampleFormat;
    audio_ = avcodec_alloc_context3(codec);
    audioStream_ = avformat_new_stream(format_, nullptr);
    audioFrame_ = av_frame_alloc();
    if (!audio_ || !audioStream_ || !audioFrame_)
        return Fail("out of memory", 0, error);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio_->ch_layout, &stereo);
    audio_->sample_rate = EncoderRate(codec, clip_->SampleRate());
    audio_->sample_fmt = sampleFormat;
    audio_->bit_rate = int64_t{format.audioKbps} * 1000;
    audio_->time_base = AVRational{1, audio_->sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(audio_, codec, nullptr);
    if (rc < 0)
        return Fail(std::string("cannot open the ") + codec->name + " encoder", rc, error);
    rc = avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    if (rc < 0)
        return Fail("", rc, error);
    audioStream_->time_base = audio_->time_base;

    rc = swr_alloc_set_opts2(&swr_, &stereo, sampleFormat, audio_->sample_rate, &stereo, AV_SAMPLE_FMT_FLT,
                             clip_->SampleRate(), 0, nullptr);
    if (rc >= 0)
        rc = swr_init(swr_);
    if (rc < 0)
        return Fail("cannot convert the audio", rc, error);
    frameSize_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    fifo_ = av_audio_fifo_alloc(sampleFormat, 2, 4 * std::max(frameSize_, kReadChunk));
    if (!fifo_)
        return Fail("out of memory", 0, error);
    return true;
}

bool VideoEncoder::Drain(AVCodecContext* codec, AVStream* stream, std::string& error)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return Fail("encoding failed", rc, error);
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        rc = av_interleaved_write_frame(format_, packet_);
        if (rc < 0)
            return Fail("", rc, error);
    }
}

bool VideoEncoder::EncodeVideo(AVFrame* frame, std::string& error)
{
    const int rc = avcodec_send_frame(video_, frame);
    if (rc < 0)
        return Fail("encoding failed", rc, error);
    return Drain(video_, videoStream_, error);
}

bool VideoEncoder::AddFrame(const uint8_t* rgba, std::string& error)
{
    if (!format_ || failed_) {
        error = "cannot write " + path_ + ": the encoder is not open";
        return false;
    }
    int rc = av_frame_make_writable(videoFrame_);
    if (rc < 0)
        return Fail("", rc, error);
    const uint8_t* src[1] = {rgba};
    const int srcStride[1] = {width_ * 4};
    sws_scale(sws_, src, srcStride, 0, height_, videoFrame_->data, videoFrame_->linesize);
    videoFrame_->pts = frames_;
    if (!EncodeVideo(videoFrame_, error))
        return false;
    ++frames_;
    // Audio follows the video as it goes, so the muxer never holds much.
    if (audio_)
        return EncodeAudioUpTo(frames_ * audio_->sample_rate / fps_, false, error);
    return true;
}

bool VideoEncoder::EncodeAudioUpTo(int64_t endSample, bool flush, std::string& error)
{
    for (;;) {
        const int64_t want = std::min<int64_t>(frameSize_, endSample - audioPts_);
        if (want <= 0 || (!flush && want < frameSize_))
            return true;
        // Convert stream samples until the FIFO holds a frame's worth or the stream ends.
        while (av_audio_fifo_size(fifo_) < want) {
            int64_t chunk = 0;
            if (!clipEnded_) {
                std::string readError;
                chunk = clip_->Read(readBuffer_.data(), kReadChunk, readError);
                if (chunk < 0) {
                    error = readError;
                    failed_ = true;
                    Abort();
                    return false;
                }
                clipEnded_ = chunk == 0;
            }
            const int room = swr_get_out_samples(swr_, static_cast<int>(chunk));
            if (room <= 0 && chunk <= 0)
                break;
            uint8_t* planes[2] = {};
            if (av_samples_alloc(planes, nullptr, 2, std::max(room, 1),
                                 static_cast<AVSampleFormat>(sampleFormat_), 0) < 0)
                return Fail("out of memory", 0, error);
            const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(readBuffer_.data())};
            const int got = chunk > 0 ? swr_convert(swr_, planes, room, in, static_cast<int>(chunk))
                                      : swr_convert(swr_, planes, room, nullptr, 0);
            int written = 0;
            if (got > 0)
                written = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got);
            av_freep(&planes[0]);
            if (got < 0 || written < got)
                return Fail("cannot convert the audio", got, error);
            if (chunk <= 0 && got == 0)
                break;  // stream and resampler both empty
        }
        const int take = static_cast<int>(std::min<int64_t>(want, av_audio_fifo_size(fifo_)));
        if (take <= 0)
            return true;  // the audio is shorter than the video
        av_frame_unref(audioFrame_);
        audioFrame_->nb_samples = take;
        audioFrame_->format = sampleFormat_;
        audioFrame_->sample_rate = audio_->sample_rate;
        av_channel_layout_copy(&audioFrame_->ch_layout, &audio_->ch_layout);
        int rc = av_frame_get_buffer(audioFrame_, 0);
        if (rc < 0)
            return Fail("", rc, error);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(audioFrame_->data), take);
        audioFrame_->pts = audioPts_;
        audioPts_ += take;
        rc = avcodec_send_frame(audio_, audioFrame_);
        if (rc < 0)
            return Fail("encoding failed", rc, error);
        if (!Drain(audio_, audioStream_, error))
            return false;
    }
}

bool VideoEncoder::Finish(std::string& error)
{
    if (!format_ || failed_) {
        error = "cannot write " + path_ + ": the encoder is not open";
        return false;
    }
    if (audio_) {
        if (!EncodeAudioUpTo(frames_ * audio_->sample_rate / fps_, true, error))
            return false;
        int rc = avcodec_send_frame(audio_, nullptr);
        if (rc < 0)
            return Fail("encoding failed", rc, error);
        if (!Drain(audio_, audioStream_, error))
            return false;
    }
    int rc = avcodec_send_frame(video_, nullptr);
    if (rc < 0)
        return Fail("encoding failed", rc, error);
    if (!Drain(video_, videoStream_, error))
        return false;
    rc = av_write_trailer(format_);
    if (rc < 0)
        return Fail("", rc, error);
    rc = avio_closep(&format_->pb);
    if (rc < 0)
        return Fail("", rc, error);
    const bool ok = temp_.Commit(error);
    Abort();
    return ok;
}

}  // namespace lumor
