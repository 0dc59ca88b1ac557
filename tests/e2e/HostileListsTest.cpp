// Lists are hostile input: whatever one holds, `lumor play` opens only the local files it
// names, says what it skips in one line, stays small and ends within seconds.
#include "LumorProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A TCP listener on 127.0.0.1 that every network form in the lists points at.
class Listener {
public:
    // The zeroed address leaves the port at 0, so bind takes a free one and getsockname then reads
    // back which. If a step fails, port_ stays 0, and the test checks for that before it uses the
    // listener.
    Listener()
    {
        // Non-blocking, so that accept in Connected() returns at once when nobody waits;
        // close-on-exec, so that the lumor processes started later do not inherit the socket.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~Listener()
    {
        // The constructor can give up after the socket was made, so the descriptor decides here
        // and not the port.
        if (fd_ >= 0)
            close(fd_);
    }
    int Port() const { return port_; }
    // Whether anything connected since the last call.
    bool Connected() const
    {
        bool any = false;
        // Empties the whole queue, so that a connection made in one case is not counted against
        // the next. The kernel completes connections by itself, so one is found here even after
        // the client has ended.
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
            any = true;
            close(client);
        }
        return any;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct BoundedRun {
    LumorResult result;
    double seconds = 0;
    // Taken from ru_maxrss, which Linux counts in kilobytes; the bound of 512 * 1024 below is
    // therefore 512 MB.
    long maxRssKb = 0;
    bool killed = false;
};

// Runs `lumor` and kills it after `limit` seconds, keeping its peak memory.
BoundedRun RunBounded(const LumorProcess& lumor, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env, int limit,
                      int input = -1)
{
    BoundedRun run;
    const auto start = std::chrono::steady_clock::now();
    const int pid = lumor.Start(args, env, input);
    int status = 0;
    rusage usage{};
    for (;;) {
        // With WNOHANG this returns 0 while the child runs, which leaves the loop free to watch
        // the clock. Once it returns the pid, the child is reaped and its usage filled in, so the
        // pid must not be waited for again.
        const int done = wait4(pid, &status, WNOHANG, &usage);
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == pid)
            break;
        // The signal is sent once, and the loop then goes on until wait4 has reaped the child, so
        // a killed run leaves no zombie and still reports its memory.
        if (run.seconds > limit && !run.killed) {
            kill(pid, SIGKILL);
            run.killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal has no exit code, so the result then keeps its initial one.
    if (WIFEXITED(status))
        run.result.exitCode = WEXITSTATUS(status);
    run.result.out = ReadFile(lumor.Dir() / ".stdout");
    run.result.err = ReadFile(lumor.Dir() / ".stderr");
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

}  // namespace

TEST(E2eHostileLists, EachGivesOneLineAndReachesNothingButLocalFiles)
{
    LumorProcess lumor;
    Listener listener;
    ASSERT_GT(listener.Port(), 0);
    const std::string at = "127.0.0.1:" + std::to_string(listener.Port());
    const fs::path dir = lumor.Dir();
    WriteWav(dir / "tone.wav", Tone(8000, 0.2), 8000);
    fs::create_directories(dir / "tmp");
    // Temporary files go to a folder of the test's own, which must be empty again after the last
    // case.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"TMPDIR", (dir / "tmp").string()}};

    // Followed blindly, ten inclusions would grow tenfold with every level: 10, 100, 1000. The run
    // may still print only one line about them.
    std::string tenTimes;
    for (int i = 0; i < 10; ++i)
        tenTimes += "self.m3u\n";
    WriteFile(dir / "self.m3u", tenTimes + "tone.wav\n");
    WriteFile(dir / "one.m3u8", "two.pls\ntone.wav\n");
    WriteFile(dir / "two.pls", "[playlist]\nFile1=one.m3u8\n");
    std::string wide;
    std::string mid;
    // Either list has just 400 lines, far below the limit of 100000. Only 400 * 400 = 160000
    // passes it, so the entries must be counted across nested lists.
    for (int i = 0; i < 400; ++i) {
        wide += "mid.m3u\n";
        mid += "tone.wav\n";
    }
    WriteFile(dir / "wide.m3u", wide);  // 160000 entries from two small lists
    WriteFile(dir / "mid.m3u", mid);
    // Nothing opens these pipes for writing, so a plain blocking open for reading would hang; play
    // has to look at the file's type first.
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.m3u").c_str(), 0600), 0);
    WriteFile(dir / "huge.m3u", "");
    // At twice the 512 MB allowed below, the file cannot be read whole into memory without failing
    // the case.
    fs::resize_file(dir / "huge.m3u", std::uintmax_t{1} << 30);  // one line of 1 GB, sparse

    // Names that FFmpeg would read as protocols are local files here, each holding the
    // tone: it plays from the file and nothing connects.
    const std::string localForms[] = {"http:/" + at + "/x", "tcp:" + at,
                                      "subfile,,start,0,end,0,,:tcp:" + at,
                                      "concat:tcp:" + at + "|tone.wav", "cache:tcp:" + at};
    for (const std::string& name : localForms) {
        fs::create_directories((dir / name).parent_path());
        fs::copy_file(dir / "tone.wav", dir / name);
    }
    const struct {
        std::string list;  // the text of list.m3u, or an argument of its own
        bool argument;
        std::string line;  // the start of the one line on standard error; none: it plays
    } cases[] = {
        {localForms[0], false, ""},
        {localForms[1], false, ""},
        {localForms[2], false, ""},
        {localForms[3], false, ""},
        {localForms[4], false, ""},
        {"tls:" + at, false, "lumor: cannot decode tls:" + at + ": No such file"},
        {"http://" + at + "/x", false, "lumor: http://" + at + "/x: not a local file"},
        {"file://" + at + "/tone.wav", false, "lumor: file://" + at + "/tone.wav: not a local"},
        {"fifo.wav", false, "lumor: fifo.wav: a pipe, not a file; skipped"},
        {"/dev/zero", false, "lumor: /dev/zero: a device, not a file; skipped"},
        {"self.m3u", true, "lumor: the playlist self.m3u includes itself"},
        {"one.m3u8", true, "lumor: the playlist one.m3u8 includes itself"},
        {"wide.m3u", true, "lumor: wide.m3u: more than 100000 entries"},
        {"fifo.m3u", true, "lumor: fifo.m3u: a pipe, not a file; skipped"},
        {"huge.m3u", true, "lumor: cannot read the playlist huge.m3u: it is too big"},
    };
    for (const auto& c : cases) {
        std::string argument = c.list;
        if (!c.argument) {
            WriteFile(dir / "list.m3u", "#EXTM3U\n" + c.list + "\n");
            argument = "list.m3u";
        }
        // The kill at 20 seconds is a backstop: a run that takes between 10 and 20 fails as well,
        // but ends by itself.
        const BoundedRun run = RunBounded(lumor, {"play", argument}, env, 20);
        EXPECT_FALSE(run.killed) << c.list;
        EXPECT_LT(run.seconds, 10) << c.list;
        EXPECT_LT(run.maxRssKb, 512 * 1024) << c.list;
        EXPECT_FALSE(listener.Connected()) << c.list;
        if (c.line.empty()) {
            EXPECT_EQ(run.result.exitCode, 0) << c.list << ": " << run.result.err;
            EXPECT_EQ(run.result.out, fs::path(c.list).filename().string() + "\n");
            continue;
        }
        EXPECT_EQ(run.result.exitCode, 1) << c.list;
        EXPECT_EQ(run.result.ErrLines(), 1) << c.list << ": " << run.result.err;
        EXPECT_EQ(run.result.err.rfind(c.line, 0), 0u) << run.result.err;
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A song on a pipe is taken in once, however often it is named, and leaves nothing behind;
// a pipe that gives nothing yet does not keep SIGTERM waiting.
TEST(E2eHostileLists, ASongOnAPipeIsReadOnceAndASignalStopsTheWait)
{
    LumorProcess lumor;
    const fs::path dir = lumor.Dir();
    WriteWav(dir / "tone.wav", Tone(8000, 0.2), 8000);
    fs::create_directories(dir / "tmp");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"TMPDIR", (dir / "tmp").string()}};

    int pipeEnds[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never see the end of the song.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string song = ReadFile(dir / "tone.wav");
    // Both arguments name the same pipe, whose bytes can be read only once, so the second play
    // must use what the first took in.
    const int pid = lumor.Start({"play", "-", "/dev/stdin"}, env, pipeEnds[0]);
    close(pipeEnds[0]);
    ASSERT_EQ(write(pipeEnds[1], song.data(), song.size()), static_cast<ssize_t>(song.size()));
    close(pipeEnds[1]);
    const LumorResult played = lumor.Wait(pid);
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_EQ(played.out, "standard input\nstandard input\n");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));

    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const auto start = std::chrono::steady_clock::now();
    const int waiting = lumor.Start({"play", "-"}, env, pipeEnds[0]);
    // Gives the host time to start and wait for input. The test keeps the write end open until
    // after Wait, so no end of file comes and only the signal can end the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(waiting, SIGTERM);
    const LumorResult stopped = lumor.Wait(waiting);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
    // 128 + 15, the number of SIGTERM.
    EXPECT_EQ(stopped.exitCode, 143);
    EXPECT_EQ(stopped.err, "lumor: interrupted\n");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}
