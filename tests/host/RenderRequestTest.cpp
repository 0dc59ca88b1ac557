// A render's request, and what a worker of it is told: the options written for a worker
// read back as the same request, and the role and reports cross the channel unchanged.
#include "host/app/ChildProcess.h"
#include "host/app/Console.h"
#include "host/app/HostOptions.h"
#include "host/render/RenderRequest.h"
#include "host/render/WorkerChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

using lumor::HostOptions;
using lumor::RenderRequest;
using lumor::WorkerReport;

namespace {

// Reads `args` as render does; the first error, or empty.
std::string Read(const std::vector<std::string>& args, RenderRequest& request)
{
    // --plugin is taken here, ahead of RenderRequest::Read. An option that neither takes ends the
    // reading at once and is returned by name, so the loop cannot go round on it again.
    HostOptions options(args);
    while (!options.Done() && !options.Failed()) {
        if (options.Is("--plugin"))
            options.Value(request.pluginPath);
        else if (!request.Read(options))
            return "not render's: " + options.Peek();
    }
    // A refused value ends the loop above, and its message is returned before Check, which
    // therefore judges only requests that were read to the end.
    if (options.Failed())
        return options.Error();
    return request.Check();
}

}  // namespace

TEST(WorkerArgs, AWorkersOptionsReadBackAsItsPartOfTheRequest)
{
    // The requests differ in what has to survive: a video with each format option set, a folder of
    // frames with its own job count, and a video whose span is given in time rather than frames.
    const std::vector<std::vector<std::string>> asked = {
        {"song.flac", "-o", "out.mp4", "--size", "640x480", "--seed", "7", "--crop", "--overlay",
         "--codec", "hevc", "--crf", "30", "--preset", "fast", "--fps", "30", "--plugin", "x.so"},
        {"-o", "frames/", "--fps", "24", "--jobs", "4", "--size", "320x240"},
        {"song.wav", "-o", "out.webm", "--start", "1:00", "--duration", "10"},
    };
    for (const std::vector<std::string>& args : asked) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        RenderRequest request;
        ASSERT_EQ(Read(args, request), "");
        lumor::RenderPart part;
        // The part is set by frames even for the song asked for with --start and --duration, so a
        // worker gets exact frame numbers and has no times to round. At the first request's 30
        // fps, frames 240 and 480 lie at 8 s and 16 s.
        part.frames = {240, 480};
        part.output = request.toVideo ? "parts/part-1.mkv" : "parts/";
        const std::vector<std::string> workerArgs = lumor::WorkerArgs(request, part);
        // The first argument is the command's name, which Read does not know as an option, so it
        // is checked here and left out below.
        ASSERT_EQ(workerArgs.at(0), "render");
        RenderRequest worker;
        ASSERT_EQ(Read({workerArgs.begin() + 1, workerArgs.end()}, worker), "");
        EXPECT_EQ(worker.audioPath, request.audioPath);
        EXPECT_EQ(worker.output, part.output);
        EXPECT_EQ(worker.pluginPath, request.pluginPath);
        ASSERT_TRUE(worker.span.frames);
        EXPECT_EQ(worker.span.frames->first, 240);
        EXPECT_EQ(worker.span.frames->last, 480);
        EXPECT_EQ(worker.span.fps, request.span.fps);
        EXPECT_EQ(worker.size.width, request.size.width);
        EXPECT_EQ(worker.size.height, request.size.height);
        EXPECT_EQ(worker.seed, request.seed);
        EXPECT_EQ(worker.crop, request.crop);
        EXPECT_EQ(worker.overlay, request.overlay);
        EXPECT_EQ(worker.toVideo, request.toVideo);
        EXPECT_EQ(worker.segment, request.toVideo);  // a video's part is a segment to join
        EXPECT_EQ(worker.format.codec, request.format.codec);
        EXPECT_EQ(worker.format.crf, request.format.crf);
        EXPECT_EQ(worker.format.preset, request.format.preset);
        // The second request asks for 4 jobs, yet its worker must read 1: a part is not split
        // again.
        EXPECT_EQ(worker.jobs, 1);
        EXPECT_TRUE(worker.quiet);
    }
}

TEST(WorkerChannel, TheRoleAndEachReportCrossUnchanged)
{
    lumor::WorkerRole role;
    role.part = 3;
    role.parts = 8;
    role.origin = 120;
    role.settings = "/tmp/settings.ini";
    // 20.25 has an exact binary form, so comparing the doubles with EXPECT_EQ further down is
    // fair.
    role.tuneSeconds = 20.25;
    role.song = "caf\xc3\xa9 \xff\xfe.wav\n";  // names are bytes, not always UTF-8
    role.output = "out \"1\".mp4";
    lumor::WorkerRole back;
    // A role is one line, ended by its newline. The song's name has a newline of its own, so
    // finding the first one at the very end proves that the name's was encoded; left raw, it would
    // cut the message in two.
    const std::string line = lumor::RoleLine(role);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    ASSERT_TRUE(lumor::ParseRole(line, back));
    EXPECT_EQ(back.part, 3u);
    EXPECT_EQ(back.parts, 8u);
    EXPECT_EQ(back.origin, 120);
    EXPECT_EQ(back.settings, role.settings);
    EXPECT_EQ(back.tuneSeconds, role.tuneSeconds);
    EXPECT_EQ(back.song, role.song);
    EXPECT_EQ(back.output, role.output);

    // Only kDrawn carries a count and only the warning and the error carry text. The error's text
    // holds an escape byte and a byte that is not UTF-8, which must arrive as they were sent.
    const WorkerReport reports[] = {
        {WorkerReport::Kind::kDrawn, 57, {}},
        {WorkerReport::Kind::kWarning, 0, "a warning"},
        {WorkerReport::Kind::kError, 0, "cannot write \x1b[2Jout.mp4: \xff"},
        {WorkerReport::Kind::kDone, 0, {}},
    };
    for (const WorkerReport& report : reports) {
        WorkerReport got;
        const std::string text = lumor::ReportLine(report);
        ASSERT_TRUE(lumor::ParseReport(text.substr(0, text.size() - 1), got)) << text;
        EXPECT_EQ(got.kind, report.kind) << text;
        EXPECT_EQ(got.drawn, report.drawn) << text;
        EXPECT_EQ(got.line, report.line) << text;
    }
}

TEST(WorkerChannel, AnythingElseIsNoReportOrRole)
{
    // Besides broken JSON, this refuses a negative count, a value of the wrong type, an unknown
    // key and two reports in one object. The last line's U+0100 is one above 255, the highest
    // value a byte can have.
    for (const char* line :
         {"", "57", "[]", "{", "{\"drawn\": -1}", "{\"drawn\": \"5\"}", "{\"error\": 5}",
          "{\"what\": 1}", "{\"drawn\": 1, \"done\": true}", "{\"error\": \"\\u0100\"}"}) {
        WorkerReport report;
        EXPECT_FALSE(lumor::ParseReport(line, report)) << line;
    }
    lumor::WorkerRole role;
    // Parts count from 0, so part 2 of 2 is one past the last. The third role has a negative
    // origin.
    for (const char* line : {"{}",
                             "{\"part\": 2, \"parts\": 2, \"origin\": 0, \"settings\": \"\", "
                             "\"song\": \"\", \"output\": \"\"}",
                             "{\"part\": 0, \"parts\": 1, \"origin\": -1, \"settings\": \"\", "
                             "\"song\": \"\", \"output\": \"\"}"}) {
        EXPECT_FALSE(lumor::ParseRole(line, role)) << line;
    }
}

// In a worker, Fail and Warn go to the parent as reports that name the user's files, not
// the worker's; without a channel, the process is no worker.
TEST(WorkerChannel, AWorkersLinesReachItsParentInTheUsersNames)
{
    // Asked before LUMOR_CHANNEL is set: being no worker is a success that leaves the pointer
    // empty, not an error.
    std::unique_ptr<lumor::WorkerChannel> channel;
    std::string error;
    ASSERT_TRUE(lumor::WorkerChannel::Open(channel, error)) << error;
    EXPECT_FALSE(channel);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends above the channel's place in a child, 3; whatever holds it here comes back.
    const int parent = fcntl(pair[0], F_DUPFD_CLOEXEC, 10);
    // F_DUPFD_CLOEXEC gives the lowest free descriptor from 10 up, so neither end can be the one
    // that dup2 replaces at 3.
    const int child = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    close(pair[0]);
    close(pair[1]);
    // If nothing is open at 3, this is -1, and the restoring step further down is skipped.
    const int kept = fcntl(3, F_DUPFD_CLOEXEC, 10);
    ASSERT_EQ(dup2(child, 3), 3);
    // From here descriptor 3 is the only one for the child's end, so closing the channel later
    // ends the stream for the parent.
    close(child);
    setenv("LUMOR_CHANNEL", "3", 1);
    lumor::WorkerRole role;
    role.settings = "settings.ini";
    role.output = "out.mp4";
    role.song = "standard input";
    // The role is sent before Open because both ends live in this one thread: Open returns with
    // the role already read, and nobody could send it while Open waited.
    ASSERT_TRUE(lumor::WriteAll(parent, lumor::RoleLine(role)));
    ASSERT_TRUE(lumor::WorkerChannel::Open(channel, error)) << error;
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Role().output, "out.mp4");
    // Each pair gives a path the worker uses and the name to show for it. The path is replaced
    // inside a longer message too: "cannot write .parts/part-3.mkv: no space left" arrives as
    // "cannot write out.mp4: no space left".
    channel->ShowAs(".parts/part-3.mkv", role.output);
    channel->ShowAs("/tmp/.song-kept", role.song);
    lumor::Warn("/tmp/.song-kept ends early");
    EXPECT_EQ(lumor::Fail("cannot write .parts/part-3.mkv: no space left"), lumor::kExitFailure);
    channel.reset();  // closes its end, and Fail prints again
    if (kept >= 0) {
        dup2(kept, 3);
        close(kept);
    }

    const WorkerReport expected[] = {
        {WorkerReport::Kind::kWarning, 0, "standard input ends early"},
        {WorkerReport::Kind::kError, 0, "cannot write out.mp4: no space left"},
    };
    for (const WorkerReport& want : expected) {
        std::string line;
        ASSERT_TRUE(lumor::ReadLine(parent, line));
        WorkerReport got;
        ASSERT_TRUE(lumor::ParseReport(line, got)) << line;
        EXPECT_EQ(got.kind, want.kind) << line;
        EXPECT_EQ(got.line, want.line);
    }
    // Nothing follows the two reports, and with the child's end closed the read fails at the end
    // of the stream. Were a copy of that end still open, this would wait instead.
    std::string rest;
    EXPECT_FALSE(lumor::ReadLine(parent, rest)) << rest;
    close(parent);
}
