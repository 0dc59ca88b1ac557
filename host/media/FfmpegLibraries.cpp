/*
 * Defines the FFmpeg functions the host calls and passes each call on to the real library, which
 * is opened with dlopen when first needed. A forwarder asks Symbol for the real function at its
 * first call and keeps the address; Symbol goes through Load, which opens a library once and
 * remembers the outcome in g_loaded. The release forwarders ask IsLoaded first and return when
 * their library is not open. No order of calls is required, but a caller that wants an error text
 * rather than the end of the process has to call LoadAll or Load before its first FFmpeg call.
 */
#include "host/media/FfmpegLibraries.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/sha.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace lumor {
namespace {

// Builds the versioned file name from the headers' major version: with a major of 59,
// LUMOR_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR) is "libavutil.so.59". The major belongs in the
// name because struct layouts may differ between majors, and the host reads FFmpeg's structs
// directly.
#define LUMOR_SONAME(name, major) "lib" #name ".so." LUMOR_STRINGIFY(major)
// Two levels are needed: # takes its argument unexpanded, so with one level the name would end in
// the text LIBAVUTIL_VERSION_MAJOR instead of its number.
#define LUMOR_STRINGIFY(x) LUMOR_STRINGIFY_(x)
#define LUMOR_STRINGIFY_(x) #x

// The sonames the host was compiled against, in FfmpegLibraries::Library's order.
constexpr const char* kSonames[FfmpegLibraries::kLibraryCount] = {
    LUMOR_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    LUMOR_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    LUMOR_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
    LUMOR_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    LUMOR_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};

// What is known of one library: whether opening was tried, its handle, and the reason when it
// failed. A failed try is kept too, so it is not repeated in this process.
struct Loaded {
    std::once_flag once;
    // Atomic because IsLoaded reads it without going through `once`. Null means not tried yet,
    // still being opened, or failed; the three are not told apart here.
    std::atomic<void*> handle{nullptr};
    // Written only inside the call_once, so any thread that has come through it can read the text
    // without a lock.
    std::string error;
};

// Indexed by the Library value, as kSonames is: a library added to the enum needs its soname at
// the same position, or a handle would belong to the wrong library.
Loaded g_loaded[FfmpegLibraries::kLibraryCount];

}  // namespace

// Opens the library at the first call and only reports the remembered outcome at later ones.
// `error` is written on failure alone, which Symbol relies on to tell a library that would not
// open from a function that is not in it.
bool FfmpegLibraries::Load(Library library, std::string& error)
{
    Loaded& loaded = g_loaded[library];
    // Threads that arrive during the first call wait here until it is done, so none of them sees a
    // handle that is still null only because dlopen is running.
    std::call_once(loaded.once, [&] {
        // Kept open for the process's life: FFmpeg's objects may outlive any owner here.
        void* handle = dlopen(kSonames[library], RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears its message when read, so it is called once and the result kept; the
            // soname takes its place if there is no message.
            const char* why = dlerror();
            loaded.error = std::string("cannot load FFmpeg: ") + (why ? why : kSonames[library]);
        }
        // Stored even when null, which leaves the library marked as not loaded. The release order
        // pairs with the acquire loads elsewhere: a thread that sees the handle also sees what
        // dlopen set up.
        loaded.handle.store(handle, std::memory_order_release);
    });
    if (!loaded.handle.load(std::memory_order_acquire)) {
        error = loaded.error;
        return false;
    }
    return true;
}

// Stays false after a failed Load. The release forwarders depend on this answer having no side
// effect: asking must not open a library just to free nothing.
bool FfmpegLibraries::IsLoaded(Library library)
{
    return g_loaded[library].handle.load(std::memory_order_acquire) != nullptr;
}

// Goes through the enum in order, from libavutil to libavformat, and stops at the first that
// fails, so `error` holds one reason. Those opened before it stay open, and a later call finds
// their outcome already recorded.
bool FfmpegLibraries::LoadAll(std::string& error)
{
    for (int library = 0; library < kLibraryCount; ++library) {
        if (!Load(static_cast<Library>(library), error))
            return false;
    }
    return true;
}

// Never returns null: the forwarders call the result without a check. It loads the library itself,
// so a forwarder also works when nobody has called Load before.
void* FfmpegLibraries::Symbol(Library library, const char* name)
{
    std::string error;
    // The lookup goes through the library's own handle because RTLD_LOCAL keeps its names out of
    // the global scope. The handle cannot be null at this point, since Load has just returned
    // true.
    void* symbol = Load(library, error) ? dlsym(g_loaded[library].handle.load(), name) : nullptr;
    if (!symbol) {
        // An empty error here means that Load succeeded and dlsym found nothing: the library is
        // there but lacks this function.
        if (error.empty())
            error = std::string("cannot load FFmpeg: ") + kSonames[library] + " has no " + name;
        std::fprintf(stderr, "lumor: %s\n", error.c_str());
        // Ends the process at once from whichever thread got here. Unlike exit, _Exit runs no
        // static destructors or atexit handlers, so no clean-up code can call back into FFmpeg on
        // the way out.
        std::_Exit(1);
    }
    return symbol;
}

}  // namespace lumor

// One forwarder for each FFmpeg function the host calls, with the signature of FFmpeg's
// own header, which the compiler holds it to. A call the list lacks fails to link: add
// it here.
#define LUMOR_FFMPEG_FORWARD(library, name, args)                                                  \
    static std::atomic<void*> resolved{nullptr};                                                   \
    void* symbol = resolved.load(std::memory_order_acquire);                                       \
    if (!symbol) {                                                                                 \
        symbol = lumor::FfmpegLibraries::Symbol(lumor::FfmpegLibraries::k##library, #name);        \
        resolved.store(symbol, std::memory_order_release);                                         \
    }                                                                                              \
    return reinterpret_cast<decltype(&name)>(symbol) args;

// Defines a function under FFmpeg's own name, so the host's ordinary calls link to it. For
// av_frame_alloc, the first call looks up "av_frame_alloc" in kAvutil, and later calls go straight
// to the kept address. Threads that meet at the first call may both look it up, but they store the
// same address, so no lock is needed. `params` and `args` come in their own brackets, which keep
// their commas from splitting the macro's arguments. A void function fits as well, since C++ lets
// it return a void expression.
#define LUMOR_FFMPEG(library, result, name, params, args)                                          \
    extern "C" result name params                                                                  \
    {                                                                                              \
        LUMOR_FFMPEG_FORWARD(library, name, args)                                                  \
    }

// A release: nothing can have come from a library not yet loaded, so there is nothing to
// release, and the library need not be loaded for it (release paths run on every object,
// used or not).
#define LUMOR_FFMPEG_RELEASE(library, name, params, args)                                          \
    extern "C" void name params                                                                    \
    {                                                                                              \
        if (!lumor::FfmpegLibraries::IsLoaded(lumor::FfmpegLibraries::k##library))                 \
            return;                                                                                \
        LUMOR_FFMPEG_FORWARD(library, name, args)                                                  \
    }

// clang-format off
LUMOR_FFMPEG(Avutil, AVAudioFifo*, av_audio_fifo_alloc, (AVSampleFormat a, int b, int c), (a, b, c))
LUMOR_FFMPEG_RELEASE(Avutil, av_audio_fifo_free, (AVAudioFifo* a), (a))
LUMOR_FFMPEG(Avutil, int, av_audio_fifo_read, (AVAudioFifo* a, void** b, int c), (a, b, c))
LUMOR_FFMPEG(Avutil, int, av_audio_fifo_size, (AVAudioFifo* a), (a))
LUMOR_FFMPEG(Avutil, int, av_audio_fifo_write, (AVAudioFifo* a, void** b, int c), (a, b, c))
LUMOR_FFMPEG(Avutil, int, av_channel_layout_copy, (AVChannelLayout* a, const AVChannelLayout* b), (a, b))
LUMOR_FFMPEG(Avutil, void, av_channel_layout_default, (AVChannelLayout* a, int b), (a, b))
LUMOR_FFMPEG_RELEASE(Avutil, av_channel_layout_uninit, (AVChannelLayout* a), (a))
LUMOR_FFMPEG_RELEASE(Avutil, av_dict_free, (AVDictionary** a), (a))
LUMOR_FFMPEG(Avutil, AVDictionaryEntry*, av_dict_get, (const AVDictionary* a, const char* b, const AVDictionaryEntry* c, int d), (a, b, c, d))
LUMOR_FFMPEG(Avutil, int, av_dict_set, (AVDictionary** a, const char* b, const char* c, int d), (a, b, c, d))
LUMOR_FFMPEG(Avutil, AVFrame*, av_frame_alloc, (), ())
LUMOR_FFMPEG_RELEASE(Avutil, av_frame_free, (AVFrame** a), (a))
LUMOR_FFMPEG(Avutil, int, av_frame_get_buffer, (AVFrame* a, int b), (a, b))
LUMOR_FFMPEG(Avutil, int, av_frame_make_writable, (AVFrame* a), (a))
LUMOR_FFMPEG_RELEASE(Avutil, av_frame_unref, (AVFrame* a), (a))
LUMOR_FFMPEG_RELEASE(Avutil, av_freep, (void* a), (a))
LUMOR_FFMPEG(Avutil, const char*, av_get_pix_fmt_name, (AVPixelFormat a), (a))
LUMOR_FFMPEG(Avutil, void, av_log_set_level, (int a), (a))
LUMOR_FFMPEG(Avutil, void*, av_malloc, (size_t a), (a))
LUMOR_FFMPEG(Avutil, int, av_opt_set, (void* a, const char* b, const char* c, int d), (a, b, c, d))
LUMOR_FFMPEG(Avutil, int, av_opt_set_int, (void* a, const char* b, int64_t c, int d), (a, b, c, d))
LUMOR_FFMPEG(Avutil, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
LUMOR_FFMPEG(Avutil, int64_t, av_rescale_q, (int64_t a, AVRational b, AVRational c), (a, b, c))
LUMOR_FFMPEG(Avutil, int64_t, av_rescale_q_rnd, (int64_t a, AVRational b, AVRational c, AVRounding d), (a, b, c, d))
LUMOR_FFMPEG(Avutil, int, av_samples_alloc, (uint8_t** a, int* b, int c, int d, AVSampleFormat e, int f), (a, b, c, d, e, f))
LUMOR_FFMPEG(Avutil, AVSHA*, av_sha_alloc, (), ())
LUMOR_FFMPEG(Avutil, void, av_sha_final, (AVSHA* a, uint8_t* b), (a, b))
LUMOR_FFMPEG(Avutil, int, av_sha_init, (AVSHA* a, int b), (a, b))
LUMOR_FFMPEG(Avutil, void, av_sha_update, (AVSHA* a, const uint8_t* b, size_t c), (a, b, c))
LUMOR_FFMPEG(Avutil, int, av_strerror, (int a, char* b, size_t c), (a, b, c))
LUMOR_FFMPEG(Avutil, int, av_tx_init, (AVTXContext** a, av_tx_fn* b, AVTXType c, int d, int e, const void* f, uint64_t g), (a, b, c, d, e, f, g))
LUMOR_FFMPEG_RELEASE(Avutil, av_tx_uninit, (AVTXContext** a), (a))
LUMOR_FFMPEG(Swresample, int, swr_alloc_set_opts2, (SwrContext** a, AVChannelLayout* b, AVSampleFormat c, int d, AVChannelLayout* e, AVSampleFormat f, int g, int h, void* i), (a, b, c, d, e, f, g, h, i))
LUMOR_FFMPEG(Swresample, int, swr_convert, (SwrContext* a, uint8_t** b, int c, const uint8_t** d, int e), (a, b, c, d, e))
LUMOR_FFMPEG_RELEASE(Swresample, swr_free, (SwrContext** a), (a))
LUMOR_FFMPEG(Swresample, int, swr_get_out_samples, (SwrContext* a, int b), (a, b))
LUMOR_FFMPEG(Swresample, int, swr_init, (SwrContext* a), (a))
LUMOR_FFMPEG_RELEASE(Swscale, sws_freeContext, (SwsContext* a), (a))
LUMOR_FFMPEG(Swscale, const int*, sws_getCoefficients, (int a), (a))
LUMOR_FFMPEG(Swscale, SwsContext*, sws_getContext, (int a, int b, AVPixelFormat c, int d, int e, AVPixelFormat f, int g, SwsFilter* h, SwsFilter* i, const double* j), (a, b, c, d, e, f, g, h, i, j))
LUMOR_FFMPEG(Swscale, int, sws_scale, (SwsContext* a, const uint8_t *const* b, const int* c, int d, int e, uint8_t *const* f, const int* g), (a, b, c, d, e, f, g))
LUMOR_FFMPEG(Swscale, int, sws_setColorspaceDetails, (SwsContext* a, const int* b, int c, const int* d, int e, int f, int g, int h), (a, b, c, d, e, f, g, h))
LUMOR_FFMPEG(Avcodec, AVPacket*, av_packet_alloc, (), ())
LUMOR_FFMPEG_RELEASE(Avcodec, av_packet_free, (AVPacket** a), (a))
LUMOR_FFMPEG(Avcodec, void, av_packet_move_ref, (AVPacket* a, AVPacket* b), (a, b))
LUMOR_FFMPEG(Avcodec, int, av_packet_ref, (AVPacket* a, const AVPacket* b), (a, b))
LUMOR_FFMPEG(Avcodec, void, av_packet_rescale_ts, (AVPacket* a, AVRational b, AVRational c), (a, b, c))
LUMOR_FFMPEG_RELEASE(Avcodec, av_packet_unref, (AVPacket* a), (a))
LUMOR_FFMPEG(Avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* a), (a))
LUMOR_FFMPEG(Avcodec, const AVCodec*, avcodec_find_decoder, (AVCodecID a), (a))
LUMOR_FFMPEG(Avcodec, const AVCodec*, avcodec_find_encoder, (AVCodecID a), (a))
LUMOR_FFMPEG(Avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* a), (a))
LUMOR_FFMPEG(Avcodec, void, avcodec_flush_buffers, (AVCodecContext* a), (a))
LUMOR_FFMPEG_RELEASE(Avcodec, avcodec_free_context, (AVCodecContext** a), (a))
LUMOR_FFMPEG(Avcodec, const char*, avcodec_get_name, (AVCodecID a), (a))
LUMOR_FFMPEG(Avcodec, int, avcodec_open2, (AVCodecContext* a, const AVCodec* b, AVDictionary** c), (a, b, c))
LUMOR_FFMPEG(Avcodec, AVCodecParameters*, avcodec_parameters_alloc, (), ())
LUMOR_FFMPEG(Avcodec, int, avcodec_parameters_copy, (AVCodecParameters* a, const AVCodecParameters* b), (a, b))
LUMOR_FFMPEG_RELEASE(Avcodec, avcodec_parameters_free, (AVCodecParameters** a), (a))
LUMOR_FFMPEG(Avcodec, int, avcodec_parameters_from_context, (AVCodecParameters* a, const AVCodecContext* b), (a, b))
LUMOR_FFMPEG(Avcodec, int, avcodec_parameters_to_context, (AVCodecContext* a, const AVCodecParameters* b), (a, b))
LUMOR_FFMPEG(Avcodec, int, avcodec_receive_frame, (AVCodecContext* a, AVFrame* b), (a, b))
LUMOR_FFMPEG(Avcodec, int, avcodec_receive_packet, (AVCodecContext* a, AVPacket* b), (a, b))
LUMOR_FFMPEG(Avcodec, int, avcodec_send_frame, (AVCodecContext* a, const AVFrame* b), (a, b))
LUMOR_FFMPEG(Avcodec, int, avcodec_send_packet, (AVCodecContext* a, const AVPacket* b), (a, b))
LUMOR_FFMPEG(Avformat, const AVInputFormat*, av_demuxer_iterate, (void** a), (a))
LUMOR_FFMPEG(Avformat, int, av_find_best_stream, (AVFormatContext* a, AVMediaType b, int c, int d, const AVCodec** e, int f), (a, b, c, d, e, f))
LUMOR_FFMPEG(Avformat, const AVOutputFormat*, av_guess_format, (const char* a, const char* b, const char* c), (a, b, c))
LUMOR_FFMPEG(Avformat, int, av_interleaved_write_frame, (AVFormatContext* a, AVPacket* b), (a, b))
LUMOR_FFMPEG(Avformat, int, av_read_frame, (AVFormatContext* a, AVPacket* b), (a, b))
LUMOR_FFMPEG(Avformat, int, av_write_trailer, (AVFormatContext* a), (a))
LUMOR_FFMPEG(Avformat, AVFormatContext*, avformat_alloc_context, (), ())
LUMOR_FFMPEG(Avformat, int, avformat_alloc_output_context2, (AVFormatContext** a, const AVOutputFormat* b, const char* c, const char* d), (a, b, c, d))
LUMOR_FFMPEG_RELEASE(Avformat, avformat_close_input, (AVFormatContext** a), (a))
LUMOR_FFMPEG(Avformat, int, avformat_find_stream_info, (AVFormatContext* a, AVDictionary** b), (a, b))
LUMOR_FFMPEG_RELEASE(Avformat, avformat_free_context, (AVFormatContext* a), (a))
LUMOR_FFMPEG(Avformat, AVStream*, avformat_new_stream, (AVFormatContext* a, const AVCodec* b), (a, b))
LUMOR_FFMPEG(Avformat, int, avformat_open_input, (AVFormatContext** a, const char* b, const AVInputFormat* c, AVDictionary** d), (a, b, c, d))
LUMOR_FFMPEG(Avformat, int, avformat_seek_file, (AVFormatContext* a, int b, int64_t c, int64_t d, int64_t e, int f), (a, b, c, d, e, f))
LUMOR_FFMPEG(Avformat, int, avformat_write_header, (AVFormatContext* a, AVDictionary** b), (a, b))
LUMOR_FFMPEG(Avformat, int, avio_closep, (AVIOContext** a), (a))
LUMOR_FFMPEG(Avformat, int, avio_open, (AVIOContext** a, const char* b, int c), (a, b, c))
// clang-format on

#undef LUMOR_FFMPEG_RELEASE
#undef LUMOR_FFMPEG
#undef LUMOR_FFMPEG_FORWARD
