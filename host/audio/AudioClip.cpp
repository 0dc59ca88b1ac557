#include "host/audio/AudioClip.h"

#include "host/audio/FfmpegLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lumor {

namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Owns the decoding state so every early return releases it.
struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

}  // namespace

double AudioClip::DurationSeconds() const
{
    return sampleRate_ > 0 ? static_cast<double>(FrameCount()) / sampleRate_ : 0.0;
}

AudioClip AudioClip::FromInterleaved(std::vector<float> stereo, int sampleRate)
{
    AudioClip clip;
    stereo.resize(stereo.size() & ~size_t(1));
    clip.sampleRate_ = sampleRate;
    clip.stereo_ = std::move(stereo);
    clip.BuildMono();
    return clip;
}

void AudioClip::BuildMono()
{
    const size_t frames = stereo_.size() / 2;
    mono_.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        mono_[i] = 0.5f * (stereo_[2 * i] + stereo_[2 * i + 1]);
}

AudioClip AudioClip::Slice(double startSeconds, double durationSeconds) const
{
    const int64_t frames = FrameCount();
    int64_t first = static_cast<int64_t>(std::llround(std::max(0.0, startSeconds) * sampleRate_));
    first = std::min(first, frames);
    int64_t last = frames;
    if (durationSeconds >= 0.0)
        last = std::min(frames, first + static_cast<int64_t>(std::llround(durationSeconds * sampleRate_)));
    std::vector<float> part(stereo_.begin() + 2 * first, stereo_.begin() + 2 * last);
    return FromInterleaved(std::move(part), sampleRate_);
}

bool AudioClip::Load(const std::string& path, AudioClip& out, std::string& error)
{
    out = AudioClip();
    const std::string name = BaseName(path);
    auto fail = [&](const std::string& why) {
        error = "cannot decode " + name + ": " + why;
        out = AudioClip();
        return false;
    };

    QuietFfmpegLog();
    Decoder d;
    int rc = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
    if (rc < 0)
        return fail(AvError(rc));
    rc = avformat_find_stream_info(d.format, nullptr);
    if (rc < 0)
        return fail(AvError(rc));
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0)
        return fail(stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio" : "no audio stream");
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec)
        return fail("out of memory");
    rc = avcodec_parameters_to_context(d.codec, d.format->streams[stream]->codecpar);
    if (rc >= 0)
        rc = avcodec_open2(d.codec, decoder, nullptr);
    if (rc < 0)
        return fail(AvError(rc));
    if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0)
        return fail("no sample rate or channels");
    const int rate = d.codec->sample_rate;

    // The decoder's own layout may change mid-stream (rare); swr is rebuilt then.
    AVChannelLayout stereoLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout inputLayout = {};
    auto setupSwr = [&](const AVFrame* f) -> int {
        swr_free(&d.swr);
        av_channel_layout_uninit(&inputLayout);
        int r = av_channel_layout_copy(&inputLayout, &f->ch_layout);
        if (r < 0)
            return r;
        if (inputLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inputLayout, inputLayout.nb_channels);
        r = swr_alloc_set_opts2(&d.swr, &stereoLayout, AV_SAMPLE_FMT_FLT, rate, &inputLayout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        return r < 0 ? r : swr_init(d.swr);
    };

    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame)
        return fail("out of memory");

    std::vector<float> samples;
    int frameFormat = -1;
    int frameRate = 0;
    int frameChannels = 0;
    auto receive = [&]() -> int {
        for (;;) {
            int r = avcodec_receive_frame(d.codec, d.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return r;
            if (!d.swr || d.frame->format != frameFormat || d.frame->sample_rate != frameRate ||
                d.frame->ch_layout.nb_channels != frameChannels) {
                r = setupSwr(d.frame);
                if (r < 0)
                    return r;
                frameFormat = d.frame->format;
                frameRate = d.frame->sample_rate;
                frameChannels = d.frame->ch_layout.nb_channels;
            }
            const int room = swr_get_out_samples(d.swr, d.frame->nb_samples);
            const size_t at = samples.size();
            samples.resize(at + 2 * static_cast<size_t>(std::max(room, 0)));
            uint8_t* dst = reinterpret_cast<uint8_t*>(samples.data() + at);
            const int got = swr_convert(d.swr, &dst, room, const_cast<const uint8_t**>(d.frame->extended_data),
                                        d.frame->nb_samples);
            av_frame_unref(d.frame);
            if (got < 0)
                return got;
            samples.resize(at + 2 * static_cast<size_t>(got));
        }
    };

    int decodeErrors = 0;
    // A cut-off file shows as a damaged last packet; damage mid-stream is tolerated.
    bool lastPacketBad = false;
    for (;;) {
        rc = av_read_frame(d.format, d.packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            av_channel_layout_uninit(&inputLayout);
            return fail(AvError(rc));
        }
        if (d.packet->stream_index == stream) {
            // A damaged packet in an otherwise good file costs a few ms of audio, not the song.
            lastPacketBad = (d.packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
            rc = avcodec_send_packet(d.codec, d.packet);
            if ((rc < 0 && rc != AVERROR(EAGAIN)) || receive() < 0) {
                ++decodeErrors;
                lastPacketBad = true;
            }
        }
        av_packet_unref(d.packet);
    }
    avcodec_send_packet(d.codec, nullptr);
    rc = receive();
    if (rc < 0)
        lastPacketBad = true;
    av_channel_layout_uninit(&inputLayout);
    if (rc >= 0 && d.swr) {
        // Whatever the resampler still holds.
        const int room = swr_get_out_samples(d.swr, 0);
        if (room > 0) {
            const size_t at = samples.size();
            samples.resize(at + 2 * static_cast<size_t>(room));
            uint8_t* dst = reinterpret_cast<uint8_t*>(samples.data() + at);
            const int got = swr_convert(d.swr, &dst, room, nullptr, 0);
            samples.resize(at + 2 * static_cast<size_t>(std::max(got, 0)));
        }
    }
    if (rc < 0 && samples.empty())
        return fail(AvError(rc));
    if (lastPacketBad && !samples.empty())
        return fail("file is truncated or damaged at the end");
    if (samples.empty())
        return fail(decodeErrors > 0 ? AvError(AVERROR_INVALIDDATA) : "no audio samples");

    // A header that states the length lets a cut-off file be told from a short one.
    // Lengths guessed from the bit rate are too rough for that.
    const AVStream* st = d.format->streams[stream];
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE &&
        d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const double stated = st->duration * av_q2d(st->time_base);
        const double got = static_cast<double>(samples.size() / 2) / rate;
        if (got < stated - std::max(0.1, 0.01 * stated)) {
            char why[96];
            snprintf(why, sizeof(why), "file is truncated (%.1f s of %.1f s)", got, stated);
            return fail(why);
        }
    }

    // Decoders may overshoot the range slightly; keep the output in -1..1.
    for (float& s : samples)
        s = std::clamp(s, -1.0f, 1.0f);
    out = FromInterleaved(std::move(samples), rate);
    return true;
}

}  // namespace lumor
