/*
 * Passes RGBA pixels through FFmpeg's PNG codec in both directions. Writing encodes the whole
 * image in memory, puts the bytes in a temporary file and renames that over the target; reading
 * loads the whole file, decodes it and converts whatever pixel format it held to RGBA. The
 * functions share no state, and failures come back as false with a message in the error string.
 */
#include "host/video/PngWriter.h"

#include "host/media/Ffmpeg.h"
#include "host/video/TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace lumor {

namespace {

// The FFmpeg objects of one encode or decode, owned together so that each early return frees them.
// The scaler is set only when reading.
struct Coder {
    CodecContextPtr codec;
    FramePtr frame;
    PacketPtr packet;
    SwsPtr sws;
};

}  // namespace

bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out,
               std::string& error)
{
    out.clear();
    std::string missing;
    if (!StartFfmpeg(missing)) {
        error = "cannot encode PNG: " + missing;
        return false;
    }
    if (!rgba || width <= 0 || height <= 0) {
        error = "cannot encode PNG: empty image";
        return false;
    }
    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png) {
        error = "cannot encode PNG: no PNG encoder";
        return false;
    }
    Coder c;
    c.codec.reset(avcodec_alloc_context3(png));
    c.frame.reset(av_frame_alloc());
    c.packet.reset(av_packet_alloc());
    if (!c.codec || !c.frame || !c.packet) {
        error = "cannot encode PNG: out of memory";
        return false;
    }
    c.codec->width = width;
    c.codec->height = height;
    c.codec->pix_fmt = AV_PIX_FMT_RGBA;
    // A still image has no timing, but FFmpeg refuses to open a video encoder without a time base.
    c.codec->time_base = AVRational{1, 1};
    int rc = avcodec_open2(c.codec.get(), png, nullptr);
    if (rc < 0) {
        error = "cannot encode PNG: " + AvError(rc);
        return false;
    }
    // The frame borrows the caller's pixels; the encoder only reads them.
    c.frame->width = width;
    c.frame->height = height;
    c.frame->format = AV_PIX_FMT_RGBA;
    // The cast is needed because AVFrame has no const data pointers. No buffer reference is
    // attached, so freeing the frame leaves the caller's pixels alone.
    c.frame->data[0] = const_cast<uint8_t*>(rgba);
    // Rows must be packed without padding: a width of 320 means 1280 bytes from one row to the
    // next.
    c.frame->linesize[0] = width * 4;
    // One picture gives one packet, so a single send and receive is enough and nothing is drained.
    rc = avcodec_send_frame(c.codec.get(), c.frame.get());
    if (rc >= 0)
        rc = avcodec_receive_packet(c.codec.get(), c.packet.get());
    if (rc < 0) {
        error = "cannot encode PNG: " + AvError(rc);
        return false;
    }
    out.assign(c.packet->data, c.packet->data + c.packet->size);
    return true;
}

bool WritePng(const std::string& path, const uint8_t* rgba, int width, int height,
              std::string& error)
{
    // Encoding comes first, so an image that cannot be encoded creates no file. After that, a
    // failed return drops the temporary, whose destructor deletes it.
    std::vector<uint8_t> bytes;
    if (!EncodePng(rgba, width, height, bytes, error))
        return false;
    TempFile temp;
    if (!temp.CreateBeside(path, error))
        return false;
    FILE* file = std::fopen(temp.Path().c_str(), "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Copied before fclose, which may change errno.
    const int writeErrno = errno;
    // fclose writes out what stdio still buffers, so a full disk may show only here; it has to
    // succeed before the rename.
    if (file && std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(writeErrno ? writeErrno : EIO);
        return false;
    }
    return temp.Commit(error);
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
             std::string& error)
{
    // Reset first, so a failed read leaves an empty image of size 0 by 0.
    rgba.clear();
    width = height = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // FFmpeg's decoders may read a little past the end of their input and require zeroed padding
    // there. The packet size below leaves it out.
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);

    const AVCodec* png = avcodec_find_decoder(AV_CODEC_ID_PNG);
    Coder c;
    c.codec.reset(png ? avcodec_alloc_context3(png) : nullptr);
    c.frame.reset(av_frame_alloc());
    c.packet.reset(av_packet_alloc());
    if (!c.codec || !c.frame || !c.packet) {
        error = "cannot read " + path + ": no PNG decoder";
        return false;
    }
    // Each step runs only if the one before succeeded, so the code keeps the first failure,
    // reported once the packet has let go of the vector's memory.
    int rc = avcodec_open2(c.codec.get(), png, nullptr);
    c.packet->data = bytes.data();
    c.packet->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (rc >= 0)
        rc = avcodec_send_packet(c.codec.get(), c.packet.get());
    if (rc >= 0)
        rc = avcodec_receive_frame(c.codec.get(), c.frame.get());
    c.packet->data = nullptr;
    c.packet->size = 0;
    if (rc < 0) {
        error = "cannot read " + path + ": " + AvError(rc);
        return false;
    }
    const int w = c.frame->width;
    const int h = c.frame->height;
    // Source and target sizes are equal, so nothing is resampled; this only turns palette, grey or
    // 16-bit pixels into RGBA.
    c.sws.reset(sws_getContext(w, h, static_cast<AVPixelFormat>(c.frame->format), w, h,
                               AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!c.sws) {
        error = "cannot read " + path + ": unsupported pixel format";
        return false;
    }
    // Widened before multiplying: 30000 x 30000 x 4 is 3.6 billion, more than an int holds.
    rgba.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* dst[1] = {rgba.data()};
    const int dstStride[1] = {w * 4};
    sws_scale(c.sws.get(), c.frame->data, c.frame->linesize, 0, h, dst, dstStride);
    width = w;
    height = h;
    return true;
}

}  // namespace lumor
