#include "host/audio/AudioDecoder.h"

#include "host/app/ShownText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace lumor {
namespace {

// What FFmpeg says while it is still working out what the file is; its own words
// ("Invalid argument", "End of file") name no cause a user could act on.
std::string OpenError(int code)
{
    if (code == AVERROR_INVALIDDATA || code == AVERROR(EINVAL))
        return "not an audio file FFmpeg can read";
    if (code == AVERROR_EOF)
        return "the file is damaged: it ends before its audio begins";
    return AvError(code);
}

// A WAV whose RIFF or data size is 0 or 0xFFFFFFFF: its writer could not go back to fill
// them in, so its audio runs to the end of the file.
bool IsUnsizedWav(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char head[4096];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    const auto u32 = [&](size_t at) {
        return uint32_t{head[at]} | uint32_t{head[at + 1]} << 8 | uint32_t{head[at + 2]} << 16 |
               uint32_t{head[at + 3]} << 24;
    };
    const auto unsized = [](uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; };
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0)
        return false;
    if (unsized(u32(4)))
        return true;
    for (size_t at = 12; at + 8 <= got;) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(head + at, "data", 4) == 0)
            return unsized(size);
        at += 8 + size + (size & 1);
    }
    return false;
}

}  // namespace

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder()
{
    Close();
}

void AudioDecoder::Close()
{
    frame_.reset();
    packet_.reset();
    swr_.reset();
    codec_.reset();
    format_.reset();
    stream_ = -1;
    rate_ = 0;
    lengthFrames_ = -1;
    statedSeconds_ = 0.0;
    pending_.clear();
    pending_.shrink_to_fit();
    pendingAt_ = 0;
    position_ = produced_ = 0;
    seeked_ = draining_ = ended_ = failed_ = lastPacketBad_ = false;
    decodeErrors_ = 0;
    error_.clear();
    warning_.clear();
    unsizedWav_ = false;
    blockPts_ = 0;
    frameFormat_ = -1;
    frameRate_ = frameChannels_ = 0;
}

bool AudioDecoder::Fail(const std::string& why, std::string& error)
{
    error = "cannot decode " + Shown(name_) + ": " + why;
    error_ = error;
    failed_ = true;
    pending_.clear();
    pendingAt_ = 0;
    return false;
}

bool AudioDecoder::Open(const std::string& path, std::string& error)
{
    Close();
    path_ = path;
    name_ = path;  // whole: a user with several folders must know which file it is
    auto fail = [&](const std::string& why) {
        Fail(why, error);
        Close();
        return false;
    };
    std::string missing;
    if (!StartFfmpeg(missing))
        return fail(missing);

    int rc = OpenInputFile(path, format_);
    if (rc < 0)
        return fail(OpenError(rc));
    AVFormatContext* format = format_.get();
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0)
        return fail(OpenError(rc));
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0)
        return fail(stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio"
                                                         : "not an audio file FFmpeg can read");
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_)
        return fail("out of memory");
    const AVStream* st = format->streams[stream_];
    rc = avcodec_parameters_to_context(codec_.get(), st->codecpar);
    if (rc >= 0)
        rc = avcodec_open2(codec_.get(), decoder, nullptr);
    if (rc < 0)
        return fail(AvError(rc));
    if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0)
        return fail("no sample rate or channels");
    rate_ = codec_->sample_rate;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_)
        return fail("out of memory");

    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
        const double seconds = st->duration * av_q2d(st->time_base);
        lengthFrames_ = static_cast<int64_t>(std::llround(seconds * rate_));
        // Lengths guessed from the bit rate are too rough to tell a cut-off file by.
        if (format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
            statedSeconds_ = seconds;
    } else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
        lengthFrames_ = av_rescale(format->duration, rate_, AV_TIME_BASE);
    }

    unsizedWav_ = std::strcmp(format->iformat->name, "wav") == 0 && IsUnsizedWav(path);

    // A file whose audio never decodes fails now, not after the window has opened.
    if (Refill(error) < 0) {
        Close();
        return false;
    }
    return true;
}

// Appends the decoded frame to pending_ and releases it on every path out. A false result is not
// fatal: Refill counts it and goes on to the next frame.
bool AudioDecoder::Convert(std::string& error)
{
    AVFrame* f = frame_.get();
    // The decoder's own layout may change mid-stream (rare); swr is rebuilt then.
    if (!swr_ || f->format != frameFormat_ || f->sample_rate != frameRate_ ||
        f->ch_layout.nb_channels != frameChannels_) {
        swr_.reset();
        AVChannelLayout input = {};
        int r = av_channel_layout_copy(&input, &f->ch_layout);
        // An unspecified layout carries only a channel count, so the usual layout for that count
        // stands in to give the resampler something to mix from.
        if (r >= 0 && input.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&input, input.nb_channels);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* swr = nullptr;
        // The output rate stays rate_ even if a later frame arrives at another rate, so lengths
        // and positions keep a single unit for the whole file.
        if (r >= 0)
            r = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, rate_, &input,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                    nullptr);
        // Ownership passes to swr_ before swr_init runs, so a failed init still frees the context.
        swr_.reset(swr);
        av_channel_layout_uninit(&input);
        if (r >= 0)
            r = swr_init(swr);
        if (r < 0) {
            swr_.reset();
            av_frame_unref(f);
            error = AvError(r);
            return false;
        }
        frameFormat_ = f->format;
        frameRate_ = f->sample_rate;
        frameChannels_ = f->ch_layout.nb_channels;
    }
    // This is an upper bound on the output, not the exact size. pending_ grows by that much and is
    // trimmed to what swr_convert really wrote, or back to its old size if it failed.
    const int room = swr_get_out_samples(swr_.get(), f->nb_samples);
    const size_t at = pending_.size();
    pending_.resize(at + 2 * static_cast<size_t>(std::max(room, 0)));
    uint8_t* dst = reinterpret_cast<uint8_t*>(pending_.data() + at);
    const int got = swr_convert(swr_.get(), &dst, room,
                                const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    av_frame_unref(f);
    if (got < 0) {
        pending_.resize(at);
        error = AvError(got);
        return false;
    }
    pending_.resize(at + 2 * static_cast<size_t>(got));
    return true;
}

bool AudioDecoder::EndChecks(std::string& error)
{
    ended_ = true;
    if (seeked_)
        return true;  // a seek breaks the count the checks compare
    if (produced_ == 0)
        return Fail(decodeErrors_ > 0 ? AvError(AVERROR_INVALIDDATA) : "no audio samples", error);
    // An MP3's length is its encoder's claim (a Xing header), often wrong in files that were
    // cut or joined, and its frames stand alone: what decodes is the song.
    const bool claimed = codec_->codec_id == AV_CODEC_ID_MP3 ||
                         codec_->codec_id == AV_CODEC_ID_MP2 || codec_->codec_id == AV_CODEC_ID_MP1;
    const double got = static_cast<double>(produced_) / rate_;
    char why[128];
    if (lastPacketBad_) {
        if (!claimed)
            return Fail("file is truncated or damaged at the end", error);
        std::snprintf(why, sizeof why, "%s: its last frame is damaged; using the %.1f s before it",
                      name_.c_str(), got);
        warning_ = why;
    }
    // A header that states the length lets a cut-off file be told from a short one.
    if (statedSeconds_ > 0.0 && got < statedSeconds_ - std::max(0.1, 0.01 * statedSeconds_)) {
        if (!claimed) {
            std::snprintf(why, sizeof why, "file is truncated (%.1f s of %.1f s)", got,
                          statedSeconds_);
            return Fail(why, error);
        }
        std::snprintf(why, sizeof why,
                      "%s: its header says %.1f s, but %.1f s decode; using what decodes",
                      name_.c_str(), statedSeconds_, got);
        warning_ = why;
    }
    return true;
}

int64_t AudioDecoder::Refill(std::string& error)
{
    pending_.clear();
    pendingAt_ = 0;
    if (failed_ || !format_)
        return failed_ ? -1 : 0;
    while (!ended_) {
        int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc >= 0) {
            if (pending_.empty())
                blockPts_ = frame_->best_effort_timestamp;
            std::string why;
            if (!Convert(why)) {
                // A block that will not convert costs a few ms of audio, not the song.
                ++decodeErrors_;
                lastPacketBad_ = true;
                continue;
            }
            if (pending_.empty())
                continue;
            break;
        }
        if (rc == AVERROR_EOF || (draining_ && rc < 0)) {
            // The decoder failing on what it still held cuts the last packet short.
            if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN))
                lastPacketBad_ = true;
            // Whatever the resampler still holds.
            if (swr_ && !lastPacketBad_) {
                const int room = swr_get_out_samples(swr_.get(), 0);
                if (room > 0) {
                    pending_.resize(2 * static_cast<size_t>(room));
                    uint8_t* dst = reinterpret_cast<uint8_t*>(pending_.data());
                    const int got = swr_convert(swr_.get(), &dst, room, nullptr, 0);
                    pending_.resize(2 * static_cast<size_t>(std::max(got, 0)));
                }
            }
            produced_ += static_cast<int64_t>(pending_.size() / 2);
            if (!EndChecks(error))
                return -1;
            break;
        }
        if (rc != AVERROR(EAGAIN)) {
            ++decodeErrors_;
            lastPacketBad_ = true;
            continue;
        }
        rc = av_read_frame(format_.get(), packet_.get());
        if (rc == AVERROR_EOF) {
            avcodec_send_packet(codec_.get(), nullptr);
            draining_ = true;
            continue;
        }
        if (rc < 0) {
            Fail(AvError(rc), error);
            return -1;
        }
        if (packet_->stream_index == stream_) {
            // A damaged packet in an otherwise good file costs a few ms of audio, not the song.
            // A WAV of unknown length (written to a pipe) ends in a short packet, which the
            // demuxer marks; whole samples in it are not damage.
            const int align = format_->streams[stream_]->codecpar->block_align;
            const bool wholeSamples = unsizedWav_ && align > 0 && packet_->size % align == 0;
            lastPacketBad_ = (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0 && !wholeSamples;
            rc = avcodec_send_packet(codec_.get(), packet_.get());
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                ++decodeErrors_;
                lastPacketBad_ = true;
            }
        }
        av_packet_unref(packet_.get());
    }
    const int64_t frames = static_cast<int64_t>(pending_.size() / 2);
    if (!ended_)
        produced_ += frames;
    // Decoders may overshoot the range slightly; keep the output in -1..1.
    for (float& s : pending_)
        s = std::clamp(s, -1.0f, 1.0f);
    return frames;
}

// Fills the request across as many blocks as it takes. Asked for 1000 frames with 300 pending and
// blocks of 576, it copies 300, 576 and 124, leaving 452 for the next call. Fewer frames than
// asked for mean the end or a failure.
int64_t AudioDecoder::Read(float* stereo, int64_t frames, std::string& error)
{
    int64_t done = 0;
    while (done < frames) {
        size_t have = pending_.size() / 2 - pendingAt_;
        if (have == 0) {
            if (ended_ || failed_ || !format_)
                break;
            const int64_t got = Refill(error);
            if (got < 0)
                return done > 0 ? done : -1;  // the error waits for the next call
            continue;
        }
        const size_t take =
            static_cast<size_t>(std::min<int64_t>(frames - done, static_cast<int64_t>(have)));
        std::memcpy(stereo + 2 * done, pending_.data() + 2 * pendingAt_, sizeof(float) * 2 * take);
        pendingAt_ += take;
        done += static_cast<int64_t>(take);
    }
    position_ += done;
    // A recorded failure is repeated on every later call that has no audio to give.
    if (done == 0 && failed_) {
        error = error_;
        return -1;
    }
    return done;
}

bool AudioDecoder::Reopen(std::string& error)
{
    // Open assigns path_ from its argument, so a copy keeps the argument from being that same
    // member.
    const std::string path = path_;
    return Open(path, error);
}

bool AudioDecoder::Seek(int64_t frame, std::string& error)
{
    if (!format_)
        return false;
    frame = std::max<int64_t>(frame, 0);
    // Already there, so the codec is left undisturbed. After a failure the seek goes on
    // regardless, since it can bring the stream back.
    if (frame == position_ && !failed_)
        return true;
    const AVStream* st = format_->streams[stream_];
    // A little before the target, so the codec's overlap has settled when it is reached.
    const int64_t preroll = rate_ / 10;
    const int64_t from = std::max<int64_t>(0, frame - preroll);
    // Time stamps count in the stream's time base from its start_time, which need not be zero, so
    // the offset is added here and taken off again when the block's position is worked out.
    int64_t ts = av_rescale_q(from, AVRational{1, rate_}, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE)
        ts += st->start_time;
    // With ts as both the target and the upper limit, FFmpeg may land early but not late, and
    // decoding forward covers the gap. A target within the first tenth of a second gives from == 0
    // and takes the reopening path.
    bool seekable =
        from > 0 && avformat_seek_file(format_.get(), stream_, INT64_MIN, ts, ts, 0) >= 0;
    if (!seekable) {
        // The start, or a file that cannot seek: from the top, decoded forward.
        if (!Reopen(error))
            return false;
    } else {
        // The codec and resampler still hold audio from the old place, which would otherwise run
        // into the new. Clearing draining_ and ended_ lets Refill read packets again after the end
        // was reached.
        avcodec_flush_buffers(codec_.get());
        swr_.reset();
        frameFormat_ = -1;
        pending_.clear();
        pendingAt_ = 0;
        draining_ = ended_ = failed_ = false;
        seeked_ = true;
        position_ = -1;  // learnt from the first block's time stamp
    }
    // Decode forward to the frame, with the position taken from the blocks' time stamps.
    for (;;) {
        if (pendingAt_ * 2 >= pending_.size()) {
            const int64_t got = Refill(error);
            if (got < 0)
                return false;
            if (got == 0) {
                position_ = std::max<int64_t>(position_, frame);
                return true;  // past the end
            }
        }
        // Only the FFmpeg seek leaves position_ negative. After Reopen it is 0, so st, which
        // belonged to the closed format context, is not touched again.
        if (position_ < 0) {
            // A block without a time stamp is taken to start where the seek aimed.
            int64_t pts = blockPts_ == AV_NOPTS_VALUE ? ts : blockPts_;
            if (st->start_time != AV_NOPTS_VALUE)
                pts -= st->start_time;
            position_ =
                std::max<int64_t>(0, av_rescale_q(pts, st->time_base, AVRational{1, rate_}));
        }
        const int64_t have = static_cast<int64_t>(pending_.size() / 2 - pendingAt_);
        // The target lies in this block, so the frames before it are skipped. With a block of 1152
        // frames at 95000 and a target of 96000, 1000 are skipped and 152 remain. If the block
        // starts after the target nothing is skipped, and position_ tells where reading really
        // resumes.
        if (position_ + have > frame) {
            const int64_t skip = std::max<int64_t>(0, frame - position_);
            pendingAt_ += static_cast<size_t>(skip);
            position_ += skip;
            return true;
        }
        pendingAt_ += static_cast<size_t>(have);
        position_ += have;
    }
}

bool AudioDecoder::Measure(const std::string& path, int64_t& frames, int& rate, std::string& error,
                           bool (*keepGoing)(), std::string* warning)
{
    frames = 0;
    rate = 0;
    AudioDecoder decoder;
    if (!decoder.Open(path, error))
        return false;
    rate = decoder.SampleRate();
    for (;;) {
        if (keepGoing && !keepGoing()) {
            error.clear();
            return false;
        }
        const int64_t got = static_cast<int64_t>(decoder.pending_.size() / 2 - decoder.pendingAt_);
        frames += got;
        decoder.pendingAt_ = decoder.pending_.size() / 2;
        if (decoder.ended_) {
            if (warning)
                *warning = decoder.warning_;
            return true;
        }
        if (decoder.Refill(error) < 0)
            return false;
    }
}

}  // namespace lumor
