/*
 * Makes audio files for tests. Sine produces samples, WriteWav stores them as 16-bit PCM behind a
 * header built by hand, and WriteEncoded sends them through a libavcodec encoder and a libavformat
 * muxer. Sample vectors hold left and right alternately, so 2N floats are N frames. The object
 * owns a temporary directory that goes away with its contents in the destructor, while the writers
 * use whatever path they are given.
 */
#include "TestAudioFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

TestAudioFiles::TestAudioFiles()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumor-host-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp rewrites its argument, hence the writable, null-terminated copy. On failure dir_
    // stays empty and the destructor removes nothing.
    if (mkdtemp(buffer.data()))
        dir_ = buffer.data();
}

TestAudioFiles::~TestAudioFiles()
{
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::vector<std::string> TestAudioFiles::List() const
{
    std::vector<std::string> names;
    // The iterator gives no particular order, so callers that compare names should sort them.
    // Subdirectories are listed but not entered.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    return names;
}

std::vector<float> TestAudioFiles::Sine(double hz, double amplitude, int rate, int64_t frames)
{
    std::vector<float> out(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        // Both channels get the same value. At 1000 Hz and a rate of 48000 a period is 48 frames,
        // so frame 12 reaches the full amplitude.
        const float v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

bool TestAudioFiles::WriteWav(const std::string& path, const std::vector<float>& stereo, int rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Values go out in the machine's byte order, which has to be little-endian to match the
    // format.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(2);
    u32(static_cast<uint32_t>(rate));
    // Two channels of 2 bytes make 4 bytes per frame, so a rate of 44100 gives 176400 bytes per
    // second.
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (float s : stereo) {
        // Clamping comes before scaling so that loud samples cannot wrap around: 1.5 becomes 32767
        // and -1 becomes -32767.
        const int16_t v =
            static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, s)) * 32767.0));
        std::fwrite(&v, 2, 1, f);
    }
    // Buffered data may reach the disk only now, so the result of closing counts.
    return std::fclose(f) == 0;
}

bool TestAudioFiles::WriteEncoded(const std::string& path, const char* container,
                                  const char* codecName, const std::vector<float>& stereo, int rate,
                                  std::string& error)
{
    auto fail = [&](const char* what, int rc) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof(text));
        error = std::string(what) + ": " + text;
        return false;
    };
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec)
        return fail("no encoder", AVERROR_ENCODER_NOT_FOUND);
    AVFormatContext* format = nullptr;
    int rc = avformat_alloc_output_context2(&format, nullptr, container, path.c_str());
    if (rc < 0)
        return fail("muxer", rc);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&ctx->ch_layout, &layout);
    ctx->sample_rate = rate;
    ctx->time_base = AVRational{1, rate};
    ctx->bit_rate = 128000;
    // Takes the first format the encoder lists; the switch below converts the floats to it.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Admits encoders that the library marks as experimental, which it would otherwise refuse to
    // open.
    ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Some containers keep the codec's headers once in the file header instead of in the stream.
    // The encoder has to know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = false;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    do {
        if ((rc = avcodec_open2(ctx, codec, nullptr)) < 0) {
            fail("open encoder", rc);
            break;
        }
        // Copied after opening, because the encoder fills in its header data and frame size then.
        avcodec_parameters_from_context(stream->codecpar, ctx);
        stream->time_base = ctx->time_base;
        if ((rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
            fail("open file", rc);
            break;
        }
        if ((rc = avformat_write_header(format, nullptr)) < 0) {
            fail("header", rc);
            break;
        }
        const int64_t frames = static_cast<int64_t>(stereo.size() / 2);
        // A frame size of 0 means the encoder sets no fixed size, so 1024 is used.
        const int step = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        auto drain = [&]() {
            // An encoder may hold frames back, so one frame sent can yield no packet or several.
            // The loop ends when it wants more input or is finished.
            while (avcodec_receive_packet(ctx, packet) == 0) {
                // Writing the header may have changed the stream's time base, so timestamps are
                // converted from the encoder's.
                av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
                packet->stream_index = stream->index;
                av_interleaved_write_frame(format, packet);
            }
        };
        for (int64_t at = 0; at < frames; at += step) {
            // The last frame may be short: 2500 frames in steps of 1024 go out as 1024, 1024 and
            // 452.
            const int n = static_cast<int>(std::min<int64_t>(step, frames - at));
            // The encoder may still hold the previous buffer, so each round drops this reference
            // and allocates a new one.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = ctx->sample_fmt;
            frame->sample_rate = rate;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            av_frame_get_buffer(frame, 0);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 2; ++c) {
                    const float v = stereo[2 * (at + i) + c];
                    // Planar formats keep each channel in its own plane, while packed ones
                    // interleave both in data[0].
                    switch (ctx->sample_fmt) {
                    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = v; break;
                    case AV_SAMPLE_FMT_FLT:
                        reinterpret_cast<float*>(frame->data[0])[2 * i + c] = v;
                        break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(v * 32767);
                        break;
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = int16_t(v * 32767);
                        break;
                    case AV_SAMPLE_FMT_S32P:
                        // The factor lies just below the 32-bit maximum of 2147483647, so a sample
                        // of 1.0 still fits.
                        reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(v * 2147483000.0);
                        break;
                    case AV_SAMPLE_FMT_S32:
                        reinterpret_cast<int32_t*>(frame->data[0])[2 * i + c] =
                            int32_t(v * 2147483000.0);
                        break;
                    default: break;
                    }
                }
            }
            // The time base is one sample period, so the index of the first sample is the
            // timestamp.
            frame->pts = at;
            if (avcodec_send_frame(ctx, frame) < 0)
                break;
            drain();
        }
        // A null frame tells the encoder that the input has ended, and the drain after it collects
        // the packets held back. Both must come before the trailer.
        avcodec_send_frame(ctx, nullptr);
        drain();
        ok = av_write_trailer(format) >= 0;
    } while (false);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    // Freeing the context does not close the file. pb is null when the encoder or the file could
    // not be opened.
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}
