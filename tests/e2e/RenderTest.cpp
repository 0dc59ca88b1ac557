// Offline rendering end to end: reproducible frames, the video's streams, frame ranges,
// private settings for --size, and the failures a user meets.
#include "LumorProcess.h"

#include "host/audio/DemoTune.h"
#include "host/video/PngWriter.h"

#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace {

// File names count from 1 while --frames counts from 0, so the frame with index 600 is
// frame-000601.png. The buffer suffices for any int: 6 characters, at most 11 for the number, 4
// for the extension and the closing zero make 22.
std::string Frame(const fs::path& dir, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", number);
    return (dir / name).string();
}

// Looks at the folder itself and not into those below it, and leaves out anything that is not a
// regular file. A missing folder makes directory_iterator throw, which fails the test.
size_t CountFiles(const fs::path& dir)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// ok stands for a readable file with a video stream. The audio has a flag of its own, so a video
// without sound is still ok.
struct Probe {
    bool ok = false;
    int64_t videoFrames = 0;
    int width = 0;
    int height = 0;
    double audioSeconds = 0;
    bool hasAudio = false;
};

Probe ProbeVideo(const std::string& path)
{
    Probe probe;
    AVFormatContext* format = nullptr;
    // avformat_open_input frees the context itself when it fails, so returning here leaves nothing
    // to close.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return probe;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (video >= 0) {
            probe.width = format->streams[video]->codecpar->width;
            probe.height = format->streams[video]->codecpar->height;
        }
        // Count the packets rather than trust a header field.
        AVPacket* packet = av_packet_alloc();
        int64_t audioEnd = 0;
        while (av_read_frame(format, packet) >= 0) {
            // A stream that was not found has a negative index, which matches no packet, so
            // neither search result needs a check inside the loop.
            if (packet->stream_index == video)
                ++probe.videoFrames;
            // The end of the sound is the latest end of any audio packet, in ticks of the stream's
            // time base. Taking the maximum means that the order of the packets in the file does
            // not matter.
            if (packet->stream_index == audio)
                audioEnd = std::max(audioEnd, packet->pts + packet->duration);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (audio >= 0) {
            probe.hasAudio = true;
            // Ticks become seconds here: 132300 ticks at a time base of 1/44100 are 3.0 seconds.
            probe.audioSeconds =
                static_cast<double>(audioEnd) * av_q2d(format->streams[audio]->time_base);
        }
        probe.ok = video >= 0;
    }
    // Reached also when the stream info could not be read, so a context that was opened is closed
    // either way.
    avformat_close_input(&format);
    return probe;
}

}  // namespace

TEST(E2eRender, SameOptionsGiveByteIdenticalFramesAndASeedChangesThem)
{
    LumorProcess lumor;
    ASSERT_EQ(lumor.Run({"render", "-o", "a/", "--frames", "3", "-q"}).exitCode, 0);
    LumorResult second = lumor.Run({"render", "-o", "b/", "--frames", "3", "-q"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Everything but the seed and the folder is as in the first two renders, so a difference can
    // only come from the seed.
    LumorResult seeded = lumor.Run({"render", "-o", "c/", "--frames", "3", "--seed", "1", "-q"});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err;
    EXPECT_EQ(CountFiles(lumor.Dir() / "a"), 3u);
    bool seedChanged = false;
    for (int i = 1; i <= 3; ++i) {
        std::string a = ReadFile(Frame(lumor.Dir() / "a", i));
        // Without this, frames missing from both folders could compare equal as empty strings.
        ASSERT_FALSE(a.empty()) << i;
        EXPECT_EQ(a, ReadFile(Frame(lumor.Dir() / "b", i))) << "frame " << i;
        // One differing frame among the three is enough, since a seed need not show in each of
        // them.
        seedChanged |= a != ReadFile(Frame(lumor.Dir() / "c", i));
    }
    EXPECT_TRUE(seedChanged);
}

TEST(E2eRender, Mp4OfAThreeSecondTuneHas180FramesAndThreeSecondsOfAudio)
{
    LumorProcess lumor;
    lumor::AudioClip tune = lumor::SynthesizeDemoTune(3.0, 44100);
    WriteWav(lumor.Dir() / "tune.wav", tune.Interleaved(), tune.SampleRate());
    LumorResult result =
        lumor.Run({"render", "tune.wav", "-o", "tune.mp4", "--size", "320x240", "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    Probe probe = ProbeVideo((lumor.Dir() / "tune.mp4").string());
    ASSERT_TRUE(probe.ok);
    // No --fps is given, so this also pins the default rate: 3 seconds at 60 frames a second are
    // 180.
    EXPECT_EQ(probe.videoFrames, 180);
    ASSERT_TRUE(probe.hasAudio);
    // AAC is coded in packets of 1024 samples, about 23 ms at 44100 Hz, so the end of the sound
    // may be off by a packet or two.
    EXPECT_NEAR(probe.audioSeconds, 3.0, 0.05);
    // Nothing but the finished file is left beside it.
    for (const auto& entry : fs::directory_iterator(lumor.Dir())) {
        std::string name = entry.path().filename().string();
        // Folders and hidden files are not judged here, only the regular files a user would see.
        if (entry.is_regular_file() && name[0] != '.') {
            EXPECT_TRUE(name == "tune.wav" || name == "tune.mp4") << name;
        }
    }
}

TEST(E2eRender, AFrameRangeGivesTheFramesOfTheWholeRender)
{
    LumorProcess lumor;
    // The same small plug-in serves all the renders of this test, so the frames can be compared
    // byte for byte between the folders.
    const std::string plugin = SmallFieldPlugin(lumor);
    ASSERT_EQ(
        lumor.Run({"render", "-o", "whole/", "--frames", "630", "--plugin", plugin, "-q"}).exitCode,
        0);
    // Ten seconds in: the frames before are stepped through without being drawn.
    LumorResult part =
        lumor.Run({"render", "-o", "part/", "--frames", "600:630", "--plugin", plugin, "-q"});
    ASSERT_EQ(part.exitCode, 0) << part.err;
    // The end of a range is not part of it: 600:630 is the 30 frames with indexes 600 to 629,
    // written as files 601 to 630.
    EXPECT_EQ(CountFiles(lumor.Dir() / "part"), 30u);
    for (int number = 601; number <= 630; ++number) {
        std::string whole = ReadFile(Frame(lumor.Dir() / "whole", number));
        ASSERT_FALSE(whole.empty()) << number;
        EXPECT_EQ(whole, ReadFile(Frame(lumor.Dir() / "part", number))) << "frame " << number;
    }
    // A range that stops short of the whole is drawn from the same tune, its last frames too.
    part = lumor.Run({"render", "-o", "early/", "--frames", "600:615", "--plugin", plugin, "-q"});
    ASSERT_EQ(part.exitCode, 0) << part.err;
    for (int number = 601; number <= 615; ++number)
        EXPECT_EQ(ReadFile(Frame(lumor.Dir() / "early", number)),
                  ReadFile(Frame(lumor.Dir() / "whole", number)))
            << "frame " << number;
    // --start and --duration pick the same frames by time.
    ASSERT_EQ(lumor
                  .Run({"render", "-o", "timed/", "--start", "10", "--duration", "0.1", "--plugin",
                        plugin, "-q"})
                  .exitCode,
              0);
    // At the default 60 fps a start of 10 seconds is index 600 and 0.1 seconds are 6 frames, so
    // the files are 601 to 606.
    EXPECT_EQ(CountFiles(lumor.Dir() / "timed"), 6u);
    for (int number = 601; number <= 606; ++number)
        EXPECT_EQ(ReadFile(Frame(lumor.Dir() / "timed", number)),
                  ReadFile(Frame(lumor.Dir() / "whole", number)))
            << "frame " << number;
}

TEST(E2eRender, SizeRendersAtThatSizeAndLeavesTheUsersSettingsAlone)
{
    LumorProcess lumor;
    const fs::path plugin = lumor.Dir() / "plugin";
    fs::create_directories(plugin);
    // The plug-in gets a folder of its own, with the settings beside it, so the test can check
    // every file there afterwards without touching the build's folder.
    fs::copy_file(LumorProcess::BinDir() / "Lumor.so", plugin / "Lumor.so");
    // The note, the second section and its key are there to be lost: a program that read and
    // rewrote the file would be likely to drop or reorder them, and the byte comparison below
    // would show it.
    const std::string settings =
        "; the user's own notes\n[Lumor]\nScreenX=640\nScreenY=480\nObjType=5\n"
        "[Other]\nKey=1\n";
    WriteFile(plugin / LUMOR_SETTINGS_FILE_NAME, settings);

    LumorResult result = lumor.Run({"render", "-o", "big/", "--frames", "2", "--size", "1024x768",
                                    "--plugin", (plugin / "Lumor.so").string(), "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    std::string error;
    ASSERT_TRUE(lumor::ReadPng(Frame(lumor.Dir() / "big", 1), rgba, width, height, error)) << error;
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // --size must act on private settings. Writing 1024 and 768 into this file, even for the
    // length of the render, risks leaving them there.
    EXPECT_EQ(ReadFile(plugin / LUMOR_SETTINGS_FILE_NAME), settings);
    // The two are the plug-in and its settings, so a private copy left behind would make a third.
    EXPECT_EQ(CountFiles(plugin), 2u);

    // Without --size, the user's size holds.
    ASSERT_EQ(lumor
                  .Run({"render", "-o", "small/", "--frames", "1", "--plugin",
                        (plugin / "Lumor.so").string(), "-q"})
                  .exitCode,
              0);
    ASSERT_TRUE(lumor::ReadPng(Frame(lumor.Dir() / "small", 1), rgba, width, height, error));
    // The size from the first render must not carry over to this one, which has only the settings
    // file to go by.
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

// A settings path past the 260-character buffer goes to the per-user folder; a cut one
// once named the parent folder or the current one.
TEST(E2eRender, APluginInADeepFolderKeepsItsSettingsInTheUserFolder)
{
    LumorProcess lumor;
    const fs::path config = lumor.Dir() / "home" / ".config" / "lumor";
    fs::create_directories(config);
    // This is the only settings file the test writes, so frames of 640x480 show that the render
    // found it although the plug-in lies elsewhere.
    WriteFile(config / LUMOR_SETTINGS_FILE_NAME, "[Lumor]\nScreenX=640\nScreenY=480\n");
    // A folder of 248 characters, and one whose module name alone passes 260.
    for (size_t length : {248, 300}) {
        std::string folder = (lumor.Dir() / "deep").string();
        // One folder name may not pass 255 bytes on Linux, so the length is built from names of at
        // most 100. From 40 characters towards 248 the path grows to 141, 242 and 248. The inner
        // max keeps a name at one character or more, so the path can end one past the target, but
        // the loop still stops.
        while (folder.size() < length)
            folder +=
                "/" +
                std::string(std::min<size_t>(100, std::max<size_t>(length - folder.size() - 1, 1)),
                            'd');
        fs::create_directories(folder);
        fs::copy_file(LumorProcess::BinDir() / "Lumor.so", fs::path(folder) / "Lumor.so");
        // The length is in the output's name, so the second plug-in's frame cannot be confused
        // with the first one's.
        const std::string out = "out" + std::to_string(length);
        LumorResult result = lumor.Run(
            {"render", "-o", out + "/", "--frames", "1", "--plugin", folder + "/Lumor.so", "-q"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<uint8_t> rgba;
        int width = 0;
        int height = 0;
        std::string error;
        ASSERT_TRUE(lumor::ReadPng(Frame(lumor.Dir() / out, 1), rgba, width, height, error))
            << error;
        EXPECT_EQ(width, 640) << length;
        EXPECT_EQ(height, 480) << length;
    }
}

TEST(E2eRender, BadInputFailsWithOneLineAndNoOutput)
{
    LumorProcess lumor;
    // One byte repeated 4096 times: the file exists and can be read, but only its name says that
    // it is audio.
    WriteFile(lumor.Dir() / "corrupt.mp3", std::string(4096, '\x5a'));
    WriteFile(lumor.Dir() / "afile", "x");
    fs::create_directories(lumor.Dir() / "locked");
    // Mode 0500 lets the owner list and enter the folder but create nothing in it.
    chmod((lumor.Dir() / "locked").c_str(), 0500);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit status 2 is for a command line that is wrong in itself, 1 for one that is well formed
    // but fails on what it finds on the disk. The list is a vector because a row is added below
    // under a condition.
    std::vector<Case> cases = {
        {"missing audio", {"render", "absent.wav", "-o", "out.mp4"}, 1},
        {"corrupt audio", {"render", "corrupt.mp3", "-o", "out.mp4"}, 1},
        {"no such folder", {"render", "-o", "nowhere/out.mp4", "--frames", "2"}, 1},
        {"frames into a file", {"render", "-o", "afile/", "--frames", "2"}, 1},
        {"frames under a file", {"render", "-o", "afile/frames/", "--frames", "2"}, 1},
        {"fps zero", {"render", "-o", "out", "--fps", "0"}, 2},
        {"fps text", {"render", "-o", "out", "--fps", "sixty"}, 2},
        {"size without height", {"render", "-o", "out", "--size", "640x"}, 2},
        {"odd size for mp4", {"render", "-o", "out.mp4", "--size", "641x480"}, 2},
        {"backwards range", {"render", "-o", "out", "--frames", "5:2"}, 2},
        {"range and start", {"render", "-o", "out", "--frames", "2", "--start", "1"}, 2},
        {"negative start", {"render", "-o", "out", "--start", "-1"}, 2},
        {"no output", {"render", "--frames", "2"}, 2},
        {"unknown option", {"render", "-o", "out", "--colour", "red"}, 2},
        {"two audio files", {"render", "a.wav", "b.wav", "-o", "out"}, 2},
    };
    // Permissions do not bind root.
    if (geteuid() != 0)
        cases.push_back(
            {"read-only folder", {"render", "-o", "locked/out.mp4", "--frames", "2"}, 1});
    for (const Case& c : cases) {
        LumorResult result = lumor.Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        // One line exactly: silence would leave the user guessing, and a second line would mean
        // that the same failure was reported again further up.
        EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
    }
    // What is in a folder can be deleted only while the folder is writable, so the permission is
    // given back before the test ends.
    chmod((lumor.Dir() / "locked").c_str(), 0700);
    EXPECT_FALSE(fs::exists(lumor.Dir() / "out.mp4"));
    EXPECT_FALSE(fs::exists(lumor.Dir() / "out"));
    // is_empty also sees hidden names, so a temporary file left behind would fail here.
    EXPECT_TRUE(fs::is_empty(lumor.Dir() / "locked"));
}

TEST(E2eRender, WorkerProcessesGiveTheFramesOfOneProcess)
{
    LumorProcess lumor;
    // The settings are the same for all three renders, so only the division of the work can make a
    // frame differ.
    const std::string plugin = SmallFieldPlugin(lumor);
    LumorResult one = lumor.Run(
        {"render", "-o", "one/", "--frames", "250", "--jobs", "1", "--plugin", plugin, "-q"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // Parts of uneven length, and a range that does not start at 0.
    LumorResult four = lumor.Run(
        {"render", "-o", "four/", "--frames", "250", "--jobs", "4", "--plugin", plugin, "-q"});
    ASSERT_EQ(four.exitCode, 0) << four.err;
    LumorResult late = lumor.Run(
        {"render", "-o", "late/", "--frames", "201:250", "--jobs", "3", "--plugin", plugin, "-q"});
    ASSERT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(CountFiles(lumor.Dir() / "four"), 250u);
    // 201:250 stops before index 250, which gives 49 frames.
    EXPECT_EQ(CountFiles(lumor.Dir() / "late"), 49u);
    for (int number = 1; number <= 250; ++number) {
        const std::string frame = ReadFile(Frame(lumor.Dir() / "one", number));
        ASSERT_FALSE(frame.empty()) << number;
        EXPECT_EQ(frame, ReadFile(Frame(lumor.Dir() / "four", number))) << "frame " << number;
        // Index 201 is written as file 202, so that is the first number the late folder holds.
        // Those before it have nothing to be compared with.
        if (number > 201) {
            EXPECT_EQ(frame, ReadFile(Frame(lumor.Dir() / "late", number))) << "frame " << number;
        }
    }
    // The workers' folder is gone.
    for (const char* folder : {"four", "late"}) {
        // CountFiles passes over folders, so a worker's folder left among the frames has to be
        // looked for separately.
        for (const auto& entry : fs::directory_iterator(lumor.Dir() / folder))
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    }
}

// The parent reads the settings once: a save while its workers draw (here another shape,
// once the first worker runs) changes none of the frames the later workers draw.
TEST(E2eRender, ASettingsSaveDuringAParallelRenderChangesNoFrame)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    // The plug-in reads the settings beside it, and the same file is changed and put back below.
    const fs::path settings = fs::path(plugin).parent_path() / LUMOR_SETTINGS_FILE_NAME;
    const std::string before = ReadFile(settings);
    // 200 frames at 10 fps in runs of 40: four parts, two at a time.
    const std::vector<std::string> args = {"render", "--fps", "10", "--plugin", plugin, "-q"};
    // Puts the shared options in front, giving for instance "render --fps 10 --plugin P -q -o one/
    // --jobs 1". The vector is taken by value, so args itself stays as it is for the next call.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), args.begin(), args.end());
        return more;
    };
    // Start returns while the render is still going, which is what lets the save fall in the
    // middle of it. Saved before the start, the new shape would simply be the one that every part
    // uses.
    const int pid = lumor.Start(with({"-o", "parallel/", "--jobs", "2"}));
    ASSERT_TRUE(LumorProcess::WaitForPlugin(pid, 120));
    WriteFile(settings, "[Lumor]\nScreenX=96\nScreenY=72\nTimeRes=20\nSpectRes=20\nObjType=1\n");
    const LumorResult parallel = lumor.Wait(pid);
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;

    // The first settings must be back before the reference is drawn, or the single process would
    // draw the other shape and every comparison would be against the wrong frames.
    WriteFile(settings, before);
    const LumorResult one = lumor.Run(with({"-o", "one/", "--jobs", "1"}));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(CountFiles(lumor.Dir() / "parallel"), 200u);
    // Differences are counted so that a failure is one message with a number, not up to 200
    // comparisons of binary data.
    int differ = 0;
    for (int number = 1; number <= 200; ++number)
        differ += ReadFile(Frame(lumor.Dir() / "one", number)) !=
                  ReadFile(Frame(lumor.Dir() / "parallel", number));
    EXPECT_EQ(differ, 0) << "frames drawn with the settings saved after the start";
}

// Times as h:mm:ss, m:ss or seconds; a duration past the end renders to the end with one
// warning, a start past it is a usage error.
TEST(E2eRender, TimesInEveryFormAndADurationPastTheEnd)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    WriteWav(lumor.Dir() / "song.wav", Tone(22050, 3.0), 22050);  // 30 frames at 10 fps
    // The song has 3 seconds. From 0:02 only one second is left of the five asked for, hence 10
    // frames and a warning. 0:00:04 lies past the end, and 0:60 and 1:60:00 are refused because
    // seconds, and minutes below an hour, stop at 59.
    struct Case {
        std::vector<std::string> range;
        int exitCode;
        size_t frames;
        bool warns;
    } cases[] = {
        {{"--start", "0:00:01", "--duration", "0:01"}, 0, 10, false},
        {{"--start", "1.5", "--duration", "1"}, 0, 10, false},
        {{"--start", "0:02", "--duration", "0:00:05"}, 0, 10, true},
        {{"--start", "0:00:04"}, 2, 0, false},
        {{"--start", "0:60"}, 2, 0, false},
        {{"--start", "1:60:00"}, 2, 0, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each run has a folder of its own, so the count below holds the frames of that run alone.
        const std::string out = "frames" + std::to_string(run++) + "/";
        std::vector<std::string> args = {"render", "song.wav", "-o",   out, "--fps",
                                         "10",     "--plugin", plugin, "-q"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        const LumorResult result = lumor.Run(args);
        // Every row has at least an option and its value, so both indexes exist.
        SCOPED_TRACE(c.range[0] + " " + c.range[1]);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // Frames are counted only after a success: a refused run need not have made its folder,
        // and directory_iterator would throw on a missing one.
        if (c.exitCode == 0) {
            EXPECT_EQ(CountFiles(lumor.Dir() / out), c.frames);
            // The warning is printed in spite of -q, which is also why the runs that need none are
            // held to zero lines.
            EXPECT_EQ(result.ErrLines(), c.warns ? 1 : 0) << result.err;
            // Comparing two booleans checks both directions, a warning where one is due and none
            // where it is not.
            EXPECT_EQ(result.err.find("warning: --duration runs past the end") != std::string::npos,
                      c.warns)
                << result.err;
        } else {
            EXPECT_EQ(result.ErrLines(), 1) << result.err;
        }
    }
}

// An output that exists is replaced only when it may be: never a read-only one, and none
// with --no-clobber.
TEST(E2eRender, AReadOnlyOutputOrAnyWithNoClobberIsKept)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    const std::vector<std::string> common = {"--frames", "3", "--plugin", plugin, "-q"};
    // Adds the shared options after the row's own. They belong to render, so the join row below
    // does not come through here.
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return lumor.Run(args);
    };
    ASSERT_EQ(render({"render", "-o", "kept.mp4"}).exitCode, 0);
    ASSERT_EQ(render({"render", "-o", "frames/"}).exitCode, 0);
    const std::string video = ReadFile(lumor.Dir() / "kept.mp4");
    WriteFile(lumor.Dir() / "locked.mp4", "mine");
    fs::create_directories(lumor.Dir() / "locked");
    // Only the second of the three frames is in the way, so looking at the first name alone would
    // not find it.
    WriteFile(lumor.Dir() / "locked" / "frame-000002.png", "mine");
    fs::permissions(lumor.Dir() / "locked" / "frame-000002.png", fs::perms::owner_read);
    // These rows also run for root, whom permissions do not bind, so the refusal cannot rest on a
    // failed open alone.
    fs::permissions(lumor.Dir() / "locked.mp4", fs::perms::owner_read | fs::perms::group_read);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"render", "-o", "locked.mp4"}, "read-only"},
        {{"render", "-o", "kept.mp4", "-n"}, "exists"},
        {{"render", "-o", "frames/", "--no-clobber"}, "exists"},
        {{"render", "-o", "locked/"}, "read-only"},
        {{"join", "kept.mp4", "-o", "locked.mp4"}, "read-only"},
    };
    for (const auto& c : cases) {
        // A join takes its row as it stands, without --frames and the other options of a render.
        const LumorResult result = c.args[0] == "join" ? lumor.Run(c.args) : render(c.args);
        // The command line is well formed and only the state of the disk forbids it, so the status
        // is 1 and not the 2 of a usage error.
        EXPECT_EQ(result.exitCode, 1) << c.args[2] << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadFile(lumor.Dir() / "locked.mp4"), "mine");
    EXPECT_EQ(ReadFile(lumor.Dir() / "locked" / "frame-000002.png"), "mine");
    // Compared with the bytes read before the refusals, as an existing file could also be damaged
    // by being opened for writing and then given up.
    EXPECT_EQ(ReadFile(lumor.Dir() / "kept.mp4"), video);
    // Frames past those there are no clobbering.
    const LumorResult more =
        lumor.Run({"render", "-o", "frames/", "-n", "--frames", "3:5", "--plugin", plugin, "-q"});
    // The folder holds files 1 to 3, and 3:5 writes files 4 and 5, so -n has nothing to protect.
    EXPECT_EQ(more.exitCode, 0) << more.err;
}

// A song on standard input or in a FIFO is read once, into a hidden file in the output's
// folder that goes with the render, and gives the frames of the song's own file, also to
// the workers of a parallel render. The WAV is as written to a pipe, its sizes unknown.
TEST(E2eRender, ASongOnAPipeOrInAFifoIsReadOnce)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    const fs::path dir = lumor.Dir();
    WriteWav(dir / "song.wav", Tone(22050, 3.0), 22050);  // 30 frames at 10 fps
    std::string piped = ReadFile(dir / "song.wav");
    const size_t data = piped.find("data");
    // Stops the test here, since npos + 4 would wrap round to a small offset and overwrite the
    // wrong bytes.
    ASSERT_NE(data, std::string::npos);
    // The size of the whole file is at offset 4 of a WAV, and the size of the samples follows the
    // letters "data". All bits set is what a writer leaves that cannot seek back to fill them in.
    // Four bytes replace four, so the offset found above still holds for the second replacement.
    piped.replace(4, 4, "\xff\xff\xff\xff");
    piped.replace(data + 4, 4, "\xff\xff\xff\xff");
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    const std::vector<std::string> common = {"--fps", "10", "--plugin", plugin, "-q"};
    // Starts a render and feeds it the song from a thread, through a pipe on standard input or
    // through the FIFO, then waits for both to finish.
    auto render = [&](const std::string& song, const std::string& out, bool pipe) {
        std::vector<std::string> args = {"render", song, "-o", out, "--jobs", "2"};
        args.insert(args.end(), common.begin(), common.end());
        int ends[2] = {-1, -1};
        // O_CLOEXEC keeps the write end out of the new process. If it held one itself, its read of
        // standard input would not come to an end after the writer closes.
        if (pipe && ::pipe2(ends, O_CLOEXEC) != 0)
            return LumorResult{};
        const int pid = lumor.Start(args, {}, ends[0]);
        // The child has its own copy by now. With none kept here, a write cannot block for ever on
        // a pipe that nobody reads.
        if (pipe)
            close(ends[0]);
        // The writer comes after the reader, as a shell's would.
        std::thread writer([&] {
            // Opening a FIFO for writing blocks until somebody opens it for reading, which is one
            // reason for doing this on a separate thread.
            const int fd = pipe ? ends[1] : open((dir / "fifo.wav").c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < piped.size();) {
                // A pipe holds a limited amount, so one write may take only part of what is left.
                // The loop goes on from the first byte not yet taken.
                const ssize_t put = write(fd, piped.data() + done, piped.size() - done);
                if (put <= 0)
                    break;
                done += static_cast<size_t>(put);
            }
            // Closing is what ends the song for the reader, because the sizes in the header no
            // longer tell where it stops.
            if (fd >= 0)
                close(fd);
        });
        LumorResult result = lumor.Wait(pid);
        // The thread uses this function's variables by reference, so it must have ended before
        // they go out of scope.
        writer.join();
        return result;
    };
    std::vector<std::string> args = {"render", "song.wav", "-o", "ref/"};
    args.insert(args.end(), common.begin(), common.end());
    // The reference comes from the unchanged file by its name and without --jobs, so the piped
    // renders must match it in spite of the patched header and the two workers.
    ASSERT_EQ(lumor.Run(args).exitCode, 0);
    const struct {
        const char* song;
        const char* out;
        bool pipe;
    } cases[] = {
        {"-", "stdin/", true},
        {"/dev/stdin", "devstdin/", true},
        {"fifo.wav", "fifo/", false},
        {"-", "piped.mp4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " to " + c.out);
        const LumorResult result = render(c.song, c.out, c.pipe);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // A closing slash marks an output of frames, which are compared one by one with the
        // reference. The video is only probed for its length.
        if (c.out[std::strlen(c.out) - 1] == '/') {
            EXPECT_EQ(CountFiles(dir / c.out), 30u);
            for (int number = 1; number <= 30; ++number)
                EXPECT_EQ(ReadFile(Frame(dir / c.out, number)),
                          ReadFile(Frame(dir / "ref", number)))
                    << number;
            // CountFiles would include a hidden regular file but not a hidden folder, so the names
            // are checked as well.
            for (const auto& entry : fs::directory_iterator(dir / c.out))
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        } else {
            const Probe video = ProbeVideo((dir / c.out).string());
            EXPECT_EQ(video.videoFrames, 30);
            EXPECT_NEAR(video.audioSeconds, 3.0, 0.05);
        }
    }
    // rfind with position 0 finds a match only at the very start, so this asks that no name begins
    // with ".song".
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_TRUE(entry.path().filename().string().rfind(".song", 0) != 0) << entry.path();
}

// A folder or a list renders each song to OUTDIR/NAME.EXT; a damaged one fails alone, the
// exit status says one failed and the last line counts them.
TEST(E2eRender, AFolderOrAListRendersEachSongAndAFailureStopsNone)
{
    LumorProcess lumor;
    const std::string plugin = SmallFieldPlugin(lumor);
    const fs::path dir = lumor.Dir();
    fs::create_directories(dir / "songs");
    WriteWav(dir / "songs" / "a.wav", Tone(22050, 1.0), 22050);
    WriteWav(dir / "songs" / "b.wav", Tone(22050, 1.5), 22050);
    // It has the first letters of a WAV and nothing valid after them, so it is taken up as a song
    // and fails only when it is decoded.
    WriteFile(dir / "songs" / "c.wav", "RIFF, but no song");
    WriteFile(dir / "list.m3u", "songs/b.wav\nsongs/a.wav\n");
    const std::vector<std::string> common = {"--fps", "10", "--plugin", plugin, "-q"};
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        args.insert(args.end(), common.begin(), common.end());
        return lumor.Run(args);
    };
    // Lists every entry, hidden ones and folders too, so a leftover makes the comparison fail. The
    // names are sorted because a directory gives them in no fixed order.
    auto files = [&](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // For "x\nlast\n" the end is 5 and the newline before is 1, so 4 characters from 2 on are
    // "last". In a text of one line begin is npos, and end - begin wraps round to end + 1, the
    // length of the whole line.
    auto lastLine = [](const std::string& text) {
        const size_t end = text.find_last_not_of('\n');
        const size_t begin = text.rfind('\n', end);
        return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
    };

    const LumorResult folder = render({"songs", "-o", "videos/"});
    EXPECT_EQ(folder.exitCode, 1) << folder.err;
    EXPECT_EQ(files(dir / "videos"), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    // At 10 fps the song of 1.0 second gives 10 frames and the one of 1.5 seconds gives 15, so the
    // two videos cannot have been swapped.
    EXPECT_EQ(ProbeVideo((dir / "videos" / "a.mp4").string()).videoFrames, 10);
    EXPECT_EQ(ProbeVideo((dir / "videos" / "b.mp4").string()).videoFrames, 15);
    EXPECT_NE(folder.err.find("cannot decode songs/c.wav"), std::string::npos) << folder.err;
    // The closing count is printed even with -q, and it names the song that failed.
    EXPECT_EQ(lastLine(folder.err), "lumor: rendered 2 of 3 songs into videos/; failed: c.wav");

    const LumorResult list = render({"list.m3u", "-o", "listed/", "--format", "mkv"});
    // The list does not name the damaged song, so the same options now end in success.
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(files(dir / "listed"), (std::vector<std::string>{"a.mkv", "b.mkv"}));
    EXPECT_EQ(lastLine(list.err), "lumor: rendered 2 of 2 songs into listed/");

    // Refused before any song: two songs of one name, a video for a folder, --format alone.
    fs::create_directories(dir / "songs" / "more");
    // Both songs would be written to a.mp4 in the one output folder, and the second would replace
    // the first.
    fs::copy_file(dir / "songs" / "a.wav", dir / "songs" / "more" / "a.wav");
    const std::vector<std::string> refused[] = {
        {"songs", "-o", "twice/"},
        {"list.m3u", "-o", "one.mp4"},
        {"songs/a.wav", "-o", "a.mp4", "--format", "mkv"},
    };
    for (const auto& args : refused) {
        const LumorResult result = render(args);
        EXPECT_EQ(result.exitCode, 2) << args[2] << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << result.err;
    }
    // The refusal has to come before the output folder is made, not just before the first song is
    // drawn.
    EXPECT_FALSE(fs::exists(dir / "twice"));
    EXPECT_FALSE(fs::exists(dir / "one.mp4"));
    EXPECT_FALSE(fs::exists(dir / "a.mp4"));
}

TEST(E2eRender, NeverWritesOverItsInputUnderAnyName)
{
    LumorProcess lumor;
    lumor::AudioClip tune = lumor::SynthesizeDemoTune(2.0, 22050);
    fs::create_directories(lumor.Dir() / "music");
    // FFmpeg reads by content, so a WAV named .mp4 is the input a user overwrites.
    WriteWav(lumor.Dir() / "music" / "song.mp4", tune.Interleaved(), tune.SampleRate());
    const std::string song = ReadFile(lumor.Dir() / "music" / "song.mp4");
    // The target of a symbolic link is read from the folder of the link, so the relative path is
    // right whatever the current folder is.
    fs::create_symlink("music/song.mp4", lumor.Dir() / "link.mp4");
    // A hard link is a name with equal rights and no path to resolve, so comparing paths, even
    // resolved ones, cannot tell that it is the input.
    fs::create_hard_link(lumor.Dir() / "music" / "song.mp4", lumor.Dir() / "hard.mp4");
    fs::create_directory_symlink("music", lumor.Dir() / "shelf");
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"the same name", {"render", "music/song.mp4", "-o", "music/song.mp4"}},
        {"another spelling", {"render", "music/song.mp4", "-o", "./music/../music/song.mp4"}},
        {"a link to it", {"render", "music/song.mp4", "-o", "link.mp4"}},
        {"a hard link", {"render", "music/song.mp4", "-o", "hard.mp4"}},
        {"frames beside it", {"render", "music/song.mp4", "-o", "music"}},
        {"frames beside it, through a link", {"render", "shelf/song.mp4", "-o", "music/"}},
    };
    for (const Case& c : cases) {
        LumorResult result = lumor.Run(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
        // Other failures also end with status 1 and one line, so the message must speak of the
        // input to show that this check was the one that refused.
        EXPECT_NE(result.err.find("input"), std::string::npos) << c.name << ": " << result.err;
    }
    EXPECT_EQ(ReadFile(lumor.Dir() / "music" / "song.mp4"), song);
    // The song is still alone in its folder: no frames were put beside it and no temporary file
    // was left.
    EXPECT_EQ(CountFiles(lumor.Dir() / "music"), 1u);
}

TEST(E2eRender, RangesPastTheAudioOrTheMemoryAreUsageErrors)
{
    LumorProcess lumor;
    lumor::AudioClip tune = lumor::SynthesizeDemoTune(2.0, 22050);
    WriteWav(lumor.Dir() / "song.wav", tune.Interleaved(), tune.SampleRate());
    // 2147483648 is one more than a signed 32-bit int can hold. The song's 2 seconds are 120
    // frames at the default rate, so 119:121 goes a single frame past the end, and a start at 3
    // seconds is past it altogether.
    const std::vector<std::string> cases[] = {
        {"render", "-o", "out", "--frames", "2147483648", "--fps", "1"},
        {"render", "-o", "out", "--start", "9999999", "--duration", "1"},
        {"render", "song.wav", "-o", "out", "--start", "3"},
        {"render", "song.wav", "-o", "out", "--frames", "119:121"},
    };
    for (const std::vector<std::string>& args : cases) {
        LumorResult result = lumor.Run(args);
        EXPECT_EQ(result.exitCode, 2) << args[3] << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << args[3] << ": " << result.err;
    }
    EXPECT_FALSE(fs::exists(lumor.Dir() / "out"));
}

TEST(E2eRender, AMissingParentIsRefusedAndAFolderMadeForNothingIsRemoved)
{
    LumorProcess lumor;
    // The first two rows name a parent that does not exist. In the third the folder could be made,
    // but the plug-in cannot be loaded, so nothing would ever be put in it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* left;  // what must not exist afterwards
    } cases[] = {
        {"render frames", {"render", "-o", "a/b/frames/", "--frames", "1"}, "a"},
        {"demo", {"demo", "-o", "c/d", "--duration", "1"}, "c"},
        {"a plug-in that fails",
         {"render", "-o", "e/", "--frames", "1", "--plugin", "none.so"},
         "e"},
    };
    for (const Case& c : cases) {
        LumorResult result = lumor.Run(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
        EXPECT_EQ(result.ErrLines(), 1) << c.name << ": " << result.err;
        // The topmost missing folder is checked, because a run that made the parents and removed
        // only the last folder would still leave that one behind.
        EXPECT_FALSE(fs::exists(lumor.Dir() / c.left)) << c.name;
    }
}
