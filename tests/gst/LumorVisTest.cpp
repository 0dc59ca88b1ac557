// The lumorvis element in real pipelines, found through GST_PLUGIN_PATH on the build
// folder: discovery, the frames of `lumor render`, playbin, and the failures a user meets.
#include "../e2e/LumorProcess.h"

#include "host/audio/DemoTune.h"
#include "host/video/PngWriter.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace fs = std::filesystem;

namespace {

// What a child GStreamer program needs of the environment to find the element; a
// sanitized build's module needs its runtime loaded first.
std::string GstEnv()
{
    // The assignments stand in front of the command, so they hold for that one child only. The
    // closing space lets a caller append the program name directly.
    std::string env = "GST_PLUGIN_PATH='" + LumorProcess::BinDir().string() + "' ";
#ifdef LUMOR_ASAN_RUNTIME
    // With leak detection on, a leak found at exit would print to stderr and change the exit
    // status, and the tests read both.
    env += "LD_PRELOAD='" LUMOR_ASAN_RUNTIME "' ASAN_OPTIONS=detect_leaks=0 ";
#endif
    return env;
}

// Brings GStreamer up once for all the tests that build pipelines in this process. The variables
// must be set before gst_init, which reads them while it loads the plug-in registry.
void InitGst()
{
    static bool done = false;
    if (done)
        return;
    // The final 1 replaces any value inherited from the shell, so the element comes from the build
    // folder.
    setenv("GST_PLUGIN_PATH", LumorProcess::BinDir().c_str(), 1);
    // The registry's scanner is a program of its own, which a sanitized module cannot be
    // loaded into; in this process it can.
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
    done = true;
}

// Stereo float samples as a WAV of 32-bit floats, which every reader takes as they are.
void WriteFloatWav(const fs::path& path, const std::vector<float>& stereo, int rate)
{
    std::string bytes;
    // Writes the low byte first, as WAV wants, whatever the host's own order: 0x01020304 goes out
    // as 04 03 02 01.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t data = static_cast<uint32_t>(stereo.size() * sizeof(float));
    bytes += "RIFF";
    // The RIFF size counts everything after itself: 4 bytes of "WAVE", 8 + 16 of the fmt chunk and
    // 8 of the data chunk's header make 36, then the samples.
    put32(36 + data);
    bytes += "WAVEfmt ";
    put32(16);
    put16(3);  // IEEE float
    put16(2);
    put32(static_cast<uint32_t>(rate));
    // Bytes per second: two channels of 4 bytes are 8 per sample frame, so 48000 Hz gives 384000.
    // The 8 on the next line is that same frame size.
    put32(static_cast<uint32_t>(rate) * 8);
    put16(8);
    put16(32);
    bytes += "data";
    put32(data);
    bytes.append(reinterpret_cast<const char*>(stereo.data()), data);
    WriteFile(path, bytes);
}

// At 48000 Hz a frame of 60 fps spans exactly 800 samples, so 20 s divide into 1200 whole frames
// with nothing left over.
fs::path WriteTune(const LumorProcess& lumor, double seconds)
{
    const fs::path path = lumor.Dir() / "tune.wav";
    WriteFloatWav(path, lumor::SynthesizeDemoTune(seconds, 48000).Interleaved(), 48000);
    return path;
}

// Runs `pipeline` to its end; the error messages it posted, empty when it reached EOS.
std::vector<std::string> RunToEnd(GstElement* pipeline, int timeoutSeconds)
{
    std::vector<std::string> errors;
    // A failed start doesn't return early: the bus is still read, so the element's own message
    // follows this one in the result.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        errors.push_back("the state change failed");
    GstBus* bus = gst_element_get_bus(pipeline);
    for (;;) {
        // Messages of other kinds are dropped without restarting the timeout, so it bounds the
        // whole wait. The first EOS or error decides the outcome.
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND,
                                       static_cast<GstMessageType>(GST_MESSAGE_EOS |
                                                                   GST_MESSAGE_ERROR));
        if (!message) {
            errors.push_back("timed out");
            break;
        }
        const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (!eos) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // The text is copied into the vector here, because the next line frees the GError that
            // owns it.
            errors.push_back(error->message);
            g_error_free(error);
        }
        gst_message_unref(message);
        if (eos || !errors.empty())
            break;
    }
    gst_object_unref(bus);
    // An element must be back in NULL before its last reference goes. This also stops the
    // streaming threads and closes the output files; the caller still owns the pipeline and unrefs
    // it.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return errors;
}

// The defaults stand when the file can't be opened or has no video stream, and none of them meets
// the test's expectations, so a failed probe can't pass.
struct VideoProbe {
    int64_t frames = 0;
    AVRational rate{0, 1};
    int width = 0;
    int height = 0;
};

// Counts the packets of the best video stream by demuxing alone. Nothing is decoded; in the MP4
// made here one packet holds one frame.
VideoProbe ProbeVideo(const std::string& path)
{
    VideoProbe probe;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return probe;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            probe.rate = format->streams[video]->avg_frame_rate;
            probe.width = format->streams[video]->codecpar->width;
            probe.height = format->streams[video]->codecpar->height;
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                probe.frames += packet->stream_index == video ? 1 : 0;
                // Packets of other streams are released too, since av_read_frame hands over a new
                // reference on every call.
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return probe;
}

TEST(E2eGst, InspectShowsAVisualizationElementWithItsPadsAndPropertiesAndNoWarning)
{
    LumorProcess scratch;
    const fs::path err = scratch.Dir() / "inspect.err";
    // Stderr goes to a file of its own and the exit status is echoed into stdout, so the output,
    // the status and the warnings can be checked apart.
    const std::string out =
        Shell(GstEnv() + "gst-inspect-1.0 lumorvis 2>'" + err.string() + "'; echo \"exit=$?\"");
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_NE(out.find("Klass                    Visualization/Audio"), std::string::npos) << out;
    for (const char* expected : {"SINK template: 'sink'", "SRC template: 'src'", "audio/x-raw",
                                 "video/x-raw", "shape", "chamfer-box", "time-res", "spect-res",
                                 "cam-speed", "cam-follow-music", "seed", "plugin", "overlay-text"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(ReadFile(err), "");
}

// The element's frames of the 20 s demo tune, from a WAV of it, against `lumor render`'s of
// the same file: frame by frame the same PNG, and an MP4 of every frame at 60 fps.
TEST(E2eGst, TheTuneGivesTheFramesOfRenderAndAnMp4OfEveryFrame)
{
    InitGst();
    LumorProcess lumor;
    const fs::path tune = WriteTune(lumor, 20.0);
    const fs::path video = lumor.Dir() / "tune.mp4";
    // The caps after lumorvis pin size, rate and pixel format: WritePng below is given 800 by 600
    // RGBA, and the frame count and timestamps assume 60 fps. The tee then feeds the same frames
    // to the test and to the encoder.
    const std::string description =
        "filesrc location=\"" + tune.string() +
        "\" ! wavparse ! lumorvis ! "
        "video/x-raw,width=800,height=600,framerate=60/1,format=RGBA ! tee name=t "
        // The encoder holds frames back before its first output, so neither sink waits
        // for a first frame before the pipeline plays, and the encoder's queue never fills.
        "t. ! queue ! appsink name=frames sync=false async=false "
        "t. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! videoconvert ! "
        "x264enc speed-preset=ultrafast ! mp4mux ! filesink async=false "
        "location=\"" +
        video.string() + "\"";
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    ASSERT_TRUE(pipeline) << (parseError ? parseError->message : "");
    // This returns a reference of its own, released once the pull loop is done.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    // Keys count frames from 0 and file names from 1, so frame 299 is frame-000300.png. The picks
    // are the first two frames, one from the middle and the last of the 1200.
    const std::map<int64_t, std::string> wanted = {{0, "frame-000001.png"},
                                                   {1, "frame-000002.png"},
                                                   {299, "frame-000300.png"},
                                                   {1199, "frame-001200.png"}};
    const fs::path mine = lumor.Dir() / "element";
    fs::create_directories(mine);
    int64_t count = 0;
    // The pull blocks until a frame comes and gives null at end of stream, which ends the loop.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // The time is worked out from the frame number and rounded down, so rounding never adds
        // up: frame 1 is at 16666666 ns and frame 3 at exactly 50000000.
        EXPECT_EQ(GST_BUFFER_PTS(buffer), gst_util_uint64_scale(count, GST_SECOND, 60))
            << "frame " << count;
        auto at = wanted.find(count);
        if (at != wanted.end()) {
            GstMapInfo map;
            ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
            std::string error;
            EXPECT_TRUE(lumor::WritePng((mine / at->second).string(), map.data, 800, 600, error))
                << error;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        ++count;
    }
    gst_object_unref(sink);
    // The appsink has seen its end, but the encoder's branch may still be writing. The pipeline
    // posts EOS only when both sinks have finished, so the MP4 is complete before it is probed.
    EXPECT_EQ(RunToEnd(pipeline, 120), std::vector<std::string>{});
    gst_object_unref(pipeline);
    EXPECT_EQ(count, 1200);

    const VideoProbe probe = ProbeVideo(video.string());
    EXPECT_EQ(probe.frames, 1200);
    // Multiplying across accepts any form of the fraction, 60/1 or 120/2, and refuses near misses
    // such as 60000/1001, where 60000 is not 60060.
    EXPECT_EQ(probe.rate.num, 60 * probe.rate.den);
    EXPECT_EQ(probe.width, 800);
    EXPECT_EQ(probe.height, 600);

    const fs::path theirs = lumor.Dir() / "render";
    // The end of a range is left out: 0:2 gives frames 0 and 1, and 299:300 gives frame 299 alone.
    // Together they cover the four frames in the map.
    for (const char* frames : {"0:2", "299:300", "1199:1200"}) {
        const LumorResult result = lumor.Run({"render", tune.string(), "-o", theirs.string() + "/",
                                              "--size", "800x600", "--frames", frames, "--quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    for (const auto& [frame, name] : wanted) {
        const std::string png = ReadFile(mine / name);
        // Two empty strings would compare equal, so the element's picture must have content before
        // the comparison means anything.
        EXPECT_FALSE(png.empty()) << name;
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two whole PNGs into
        // the log.
        EXPECT_TRUE(png == ReadFile(theirs / name)) << "frame " << frame << " differs";
    }
}

TEST(E2eGst, PlaybinWithTheElementAsItsVisualizationRunsTheTuneToTheEnd)
{
    InitGst();
    LumorProcess scratch;
    const fs::path tune = WriteTune(scratch, 2.0);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_TRUE(playbin);
    gchar* uri = gst_filename_to_uri(tune.c_str(), nullptr);
    GstElement* vis = gst_element_factory_make("lumorvis", nullptr);
    ASSERT_TRUE(vis);
    GstElement* videoSink = gst_element_factory_make("fakesink", nullptr);
    GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
    // Without sync the sinks take data as fast as it comes rather than in real time. A fakesink
    // emits its handoff signal only when signal-handoffs is on.
    g_object_set(videoSink, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
    g_object_set(audioSink, "sync", FALSE, nullptr);
    int shown = 0;
    // The handler runs on a streaming thread. A plain int is enough because it is read only after
    // RunToEnd has set the pipeline to NULL and those threads have stopped.
    g_signal_connect(videoSink, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &shown);
    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    // Playbin's flag for showing a visualization, value 8. It is added to the flags read above, so
    // the defaults for audio and video stay on.
    const guint kPlayFlagVis = 1u << 3;
    g_object_set(playbin, "uri", uri, "vis-plugin", vis, "video-sink", videoSink, "audio-sink",
                 audioSink, "flags", flags | kPlayFlagVis, nullptr);
    g_free(uri);
    EXPECT_EQ(RunToEnd(playbin, 120), std::vector<std::string>{});
    gst_object_unref(playbin);
    // No caps fix the frame rate here, so the check is only a lower bound for the 2 s of sound.
    EXPECT_GT(shown, 60);
}

// A plug-in that is missing or is no plug-in fails the start in one error message; the
// process goes on.
TEST(E2eGst, APluginThatCannotBeLoadedFailsTheStateChangeWithOneError)
{
    InitGst();
    LumorProcess scratch;
    WriteFile(scratch.Dir() / "Lumor.so", "not a library\n");
    const struct {
        fs::path plugin;
        const char* message;
    } cases[] = {
        {scratch.Dir() / "none" / "Lumor.so", "no such plug-in file"},
        {scratch.Dir() / "Lumor.so", "is not a plug-in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin.string());
        GstElement* pipeline =
            gst_parse_launch(("audiotestsrc num-buffers=10 ! audioconvert ! lumorvis plugin=\"" +
                              c.plugin.string() + "\" ! fakesink")
                                 .c_str(),
                             nullptr);
        ASSERT_TRUE(pipeline);
        // The start fails within this call, so the error is already on the bus and the loop below
        // can pop without waiting.
        EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        GstBus* bus = gst_element_get_bus(pipeline);
        std::vector<std::string> errors;
        while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            errors.push_back(error->message);
            g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // An assertion that stops the test, as the next lines read errors[0]. It comes after the
        // cleanup, so a failure here leaves no pipeline behind.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].find('\n'), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.plugin.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
}

// The plug-in draws one visualization in a process: a second element is refused while the
// first draws, and starts once the first has stopped.
TEST(E2eGst, ASecondElementInTheProcessWaitsForTheFirstToStop)
{
    InitGst();
    // The source has no num-buffers and never ends by itself, so the first element lasts until the
    // test stops it.
    const char* description = "audiotestsrc ! audioconvert ! lumorvis ! "
                              "video/x-raw,width=160,height=120 ! fakesink";
    GstElement* first = gst_parse_launch(description, nullptr);
    GstElement* second = gst_parse_launch(description, nullptr);
    ASSERT_TRUE(first && second);
    ASSERT_NE(gst_element_set_state(first, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    // Reaching PAUSED is enough for the first element to hold the visualization; neither pipeline
    // is ever set to PLAYING.
    EXPECT_EQ(gst_element_set_state(second, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(second);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_TRUE(message);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_NE(std::string(error->message).find("one visualization at a time"), std::string::npos)
        << error->message;
    g_error_free(error);
    gst_message_unref(message);
    gst_object_unref(bus);
    // Resets the second pipeline after its failed start, so the later attempt begins from NULL.
    gst_element_set_state(second, GST_STATE_NULL);

    // Stopping the first element is what frees the place: the same call on the second, refused
    // above, must now succeed.
    gst_element_set_state(first, GST_STATE_NULL);
    EXPECT_NE(gst_element_set_state(second, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    gst_element_set_state(second, GST_STATE_NULL);
    gst_object_unref(first);
    gst_object_unref(second);
}

// Without a GL device the plug-in can draw with, the start fails as gst-launch-1.0 shows
// it: one error line from the element, no crash.
TEST(E2eGst, WithoutAUsableGlDeviceTheStartFailsWithOneErrorAndNoCrash)
{
    LumorProcess scratch;
    const fs::path log = scratch.Dir() / "launch.log";
    // Mesa is made to report OpenGL 3.1 in a child process, which leaves this process's GL alone
    // and turns a crash into an exit status the test can read.
    const std::string status =
        Shell(GstEnv() +
              "MESA_GL_VERSION_OVERRIDE=3.1 gst-launch-1.0 audiotestsrc num-buffers=10 ! "
              "audioconvert ! lumorvis ! fakesink >'" +
              log.string() + "' 2>&1; echo $?");
    // gst-launch-1.0's own failures; a signal would give 128 and its number.
    const int exitCode = std::atoi(status.c_str());
    EXPECT_TRUE(exitCode == 1 || exitCode == 255) << exitCode;
    const std::string text = ReadFile(log);
    size_t lines = 0;
    // The step moves past the start of the last match, so each error line is counted once.
    for (size_t at = 0; (at = text.find("ERROR: from element", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
    EXPECT_NE(text.find("GstLumorVis:lumorvis0: the plug-in cannot draw: Error: This device does "
                        "not support"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Failed to set pipeline to PAUSED"), std::string::npos) << text;
}

TEST(E2eGst, AValueOutOfRangeIsRefusedAndTheOldOneKept)
{
    InitGst();
    GstElement* vis = gst_element_factory_make("lumorvis", nullptr);
    ASSERT_TRUE(vis);
    // Each row is a value the property takes and one it refuses. Some lie right at the limit:
    // spect-res takes 20 but not 19, and shape takes 7 but not 8.
    const struct {
        const char* name;
        int good;
        int bad;
    } cases[] = {{"time-res", 100, 131},
                 {"spect-res", 20, 19},
                 {"cam-speed", 7, 101},
                 {"cam-follow-music", 0, -1},
                 {"shape", 7, 8}};
    // GObject refuses with a warning, which must not end the test.
    int warnings = 0;
    const guint counting = g_log_set_handler(
        "GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
            ++*static_cast<int*>(count);
        },
        &warnings);
    for (const auto& c : cases) {
        g_object_set(vis, c.name, c.good, nullptr);
        // Counted after the good value is set, so the expected single warning can come only from
        // the bad one.
        const int before = warnings;
        g_object_set(vis, c.name, c.bad, nullptr);
        EXPECT_EQ(warnings, before + 1) << c.name;
        // The start value matches none of the good ones, so a read that stores nothing fails the
        // check.
        int value = -100;
        g_object_get(vis, c.name, &value, nullptr);
        EXPECT_EQ(value, c.good) << c.name;
    }
    // The handler holds a pointer to the local counter, so it must be gone before the test
    // returns.
    g_log_remove_handler("GLib-GObject", counting);
    gst_object_unref(vis);
}

}  // namespace
