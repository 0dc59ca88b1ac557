/*
 * Turns sound from a sample stream into encoded packets, no further than the video has got. Open
 * sets up the encoder, the resampler and a FIFO. EncodeUpTo and Finish convert a count of video
 * frames into an end sample for Encode, which fills the FIFO through the resampler and sends
 * frames of the encoder's size, and Drain hands the packets on to the sink. Open must succeed
 * before either is called, and Finish comes last. A failure closes the encoder, so it has to be
 * opened again before further use.
 */
#include "host/video/AudioTrackEncoder.h"

#include "host/audio/SampleStream.h"
#include "host/media/Ffmpeg.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace lumor {
namespace {

constexpr int kReadChunk = 4096;

// AAC and Opus carry only some rates; anything else is resampled to the default rate.
int EncoderRate(const AVCodec* codec, int wanted)
{
    // FFmpeg leaves this list null when the encoder states no limit on rates; otherwise a 0 ends
    // it.
    if (!codec->supported_samplerates)
        return wanted;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == wanted)
            return wanted;
    }
    return kDefaultSampleRate;
}

// Planar float where the encoder takes it (AAC, Vorbis), else interleaved (libopus).
AVSampleFormat EncoderSampleFormat(const AVCodec* codec)
{
    if (!codec->sample_fmts)
        return AV_SAMPLE_FMT_FLTP;
    // Interleaved float is only remembered while the search goes on, so planar float wins wherever
    // it stands in the list. NONE comes back when neither is there, and OpenEncoder reports that
    // as an error.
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
        // In order of preference: Vorbis is used only where FFmpeg was built without libopus.
        for (const char* name : {"libopus", "libvorbis"}) {
            if (const AVCodec* codec = avcodec_find_encoder_by_name(name))
                return codec;
        }
        return nullptr;
    }
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

}  // namespace

// Returns false so that callers can fail in one statement. A `code` of 0 adds no FFmpeg text, and
// an empty `what` leaves the FFmpeg text alone after the path.
bool AudioTrackEncoder::Fail(const std::string& what, int code, std::string& error)
{
    error = "cannot write " + path_ + ": " + what +
            (code < 0 ? (what.empty() ? "" : ": ") + AvError(code) : "");
    Close();
    return false;
}

// Can be called repeatedly or before Open: the FFmpeg calls that take a pointer's address accept
// null and reset it. The FIFO's takes the pointer itself, so that one is tested and cleared by
// hand.
void AudioTrackEncoder::Close()
{
    avcodec_free_context(&audio_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&swr_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    take_ = nullptr;
    clip_ = nullptr;
}

bool AudioTrackEncoder::Open(PacketSink take, const std::string& path, SampleStream* audio,
                             const VideoFormat& format, std::string& error)
{
    // Looked up only to learn whether the container wants a global header; no file is opened here.
    const AVOutputFormat* container =
        av_guess_format(VideoFormat::MuxerName(format.container), nullptr, nullptr);
    if (!container)
        return Fail(std::string("no ") + VideoFormat::MuxerName(format.container) + " muxer", 0,
                    error);
    if (!OpenEncoder(container->flags & AVFMT_GLOBALHEADER, path, audio, format, error))
        return false;
    // Set last because OpenEncoder begins with Close, which would clear the sink again.
    take_ = std::move(take);
    return true;
}

bool AudioTrackEncoder::OpenEncoder(bool globalHeader, const std::string& path, SampleStream* audio,
                                    const VideoFormat& format, std::string& error)
{
    Close();
    path_ = path;
    clip_ = audio;
    clipEnded_ = false;
    pts_ = 0;
    // Room for kReadChunk samples of each of two interleaved channels.
    readBuffer_.resize(2 * kReadChunk);
    const AVCodec* codec = AudioEncoderFor(format.container);
    if (!codec)
        return Fail(format.container == VideoContainer::Webm ? "no Opus or Vorbis encoder"
                                                             : "no AAC encoder",
                    0, error);
    const AVSampleFormat sampleFormat = EncoderSampleFormat(codec);
    if (sampleFormat == AV_SAMPLE_FMT_NONE)
        return Fail(std::string("the ") + codec->name + " encoder takes no float samples", 0,
                    error);
    sampleFormat_ = sampleFormat;
    audio_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!audio_ || !frame_ || !packet_)
        return Fail("out of memory", 0, error);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio_->ch_layout, &stereo);
    audio_->sample_rate = EncoderRate(codec, clip_->SampleRate());
    audio_->sample_fmt = sampleFormat;
    audio_->bit_rate = int64_t{format.audioKbps} * 1000;
    // One tick is one sample, so `pts_` serves both as the timestamp and as the count of samples
    // sent.
    audio_->time_base = AVRational{1, audio_->sample_rate};
    // Such containers keep the codec's setup data in the file header rather than in the packets.
    // The flag has to be set before the encoder is opened.
    if (globalHeader)
        audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(audio_, codec, nullptr);
    if (rc < 0)
        return Fail(std::string("cannot open the ") + codec->name + " encoder", rc, error);

    rc = swr_alloc_set_opts2(&swr_, &stereo, sampleFormat, audio_->sample_rate, &stereo,
                             AV_SAMPLE_FMT_FLT, clip_->SampleRate(), 0, nullptr);
    if (rc >= 0)
        rc = swr_init(swr_);
    if (rc < 0)
        return Fail("cannot convert the audio", rc, error);
    // A frame size of 0 means the encoder takes any number of samples, so 1024 is used.
    frameSize_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    fifo_ = av_audio_fifo_alloc(sampleFormat, 2, 4 * std::max(frameSize_, kReadChunk));
    if (!fifo_)
        return Fail("out of memory", 0, error);
    return true;
}

bool AudioTrackEncoder::Drain(std::string& error)
{
    std::string what;
    const int rc = TakeEncodedPackets(audio_, packet_, take_, what);
    return rc < 0 ? Fail(what, rc, error) : true;
}

bool AudioTrackEncoder::EncodeUpTo(int64_t frames, int fps, std::string& error)
{
    // Counted from the start each time, so rounding does not build up: at 44100 Hz and 24 fps,
    // frame 1 ends at 1837 and frame 2 at 3675, not 3674. Multiplying before dividing is what
    // keeps this exact.
    return Encode(frames * audio_->sample_rate / fps, false, error);
}

bool AudioTrackEncoder::Finish(int64_t frames, int fps, std::string& error)
{
    if (!Encode(frames * audio_->sample_rate / fps, true, error))
        return false;
    // A null frame tells the encoder that the input is over, so the packets it still holds come
    // out in Drain. It takes no more frames after this.
    const int rc = avcodec_send_frame(audio_, nullptr);
    if (rc < 0)
        return Fail("encoding failed", rc, error);
    return Drain(error);
}

bool AudioTrackEncoder::Encode(int64_t endSample, bool flush, std::string& error)
{
    for (;;) {
        // With a frame size of 1024 and an end at 1600, the first pass sends 1024 and the second
        // wants 576. Without `flush` those wait for a later call; with it they go out as a short
        // last frame.
        const int64_t want = std::min<int64_t>(frameSize_, endSample - pts_);
        if (want <= 0 || (!flush && want < frameSize_))
            return true;
        // Convert stream samples until the FIFO holds a frame's worth or the stream ends.
        while (av_audio_fifo_size(fifo_) < want) {
            // Stays 0 once the stream has ended, which turns the conversion below into a flush of
            // what the resampler still holds.
            int64_t chunk = 0;
            if (!clipEnded_) {
                std::string readError;
                chunk = clip_->Read(readBuffer_.data(), kReadChunk, readError);
                if (chunk < 0) {
                    error = readError;
                    Close();
                    return false;
                }
                clipEnded_ = chunk == 0;
            }
            // An upper bound that counts samples held back from earlier calls, so the output may
            // be larger than this chunk alone would give.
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
            // Both planes lie in one allocation that starts at planes[0], so this frees them
            // together. It comes before the error check so that a failure does not leak them.
            av_freep(&planes[0]);
            if (got < 0 || written < got)
                return Fail("cannot convert the audio", got, error);
            if (chunk <= 0 && got == 0)
                break;  // stream and resampler both empty
        }
        // The FIFO may hold more than is wanted, and the rest stays for the next frame. After the
        // end of the stream it may hold less.
        const int take = static_cast<int>(std::min<int64_t>(want, av_audio_fifo_size(fifo_)));
        if (take <= 0)
            return true;  // the audio is shorter than the video
        // The encoder may still hold a reference to the last frame's samples, so each frame gets a
        // new buffer instead of writing over the old one.
        av_frame_unref(frame_);
        frame_->nb_samples = take;
        frame_->format = sampleFormat_;
        frame_->sample_rate = audio_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &audio_->ch_layout);
        int rc = av_frame_get_buffer(frame_, 0);
        if (rc < 0)
            return Fail("", rc, error);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
        frame_->pts = pts_;
        pts_ += take;
        rc = avcodec_send_frame(audio_, frame_);
        if (rc < 0)
            return Fail("encoding failed", rc, error);
        if (!Drain(error))
            return false;
    }
}

}  // namespace lumor
