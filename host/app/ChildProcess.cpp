/*
 * Runs another program through fork and execve and talks to it over pipes and a socket. Start
 * prepares arguments, environment and descriptors, then forks; the parent keeps one end of each
 * pair in out_, err_ and channel_, and the child puts the other ends on its own numbers. Finish
 * drains out_ and then reaps the child, while WriteAll and ReadLine carry text over a descriptor
 * such as the channel, which the child picks up with TakeParentChannel. Poll and Wait record the
 * end in exited_ and status_, and once exited_ is set the pid is no longer signalled.
 */
#include "host/app/ChildProcess.h"

#include "host/app/Interruption.h"
#include "host/app/ProgramPath.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace lumor {
namespace {

// The child's end of the channel, and the variable that tells it so.
constexpr int kChannelFd = 3;
constexpr const char* kChannelVariable = "LUMOR_CHANNEL";

// Above the standard streams and the channel's number, so that the child's dup2 calls
// never overwrite one source with another.
constexpr int kFirstSourceFd = 10;

// Resets the number to -1, so a repeated call does nothing; closing the same number twice could
// hit an unrelated descriptor that has since been given it.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// `name` as execve needs it: a path as it stands, a bare name found on the PATH.
std::string FindProgram(const std::string& name)
{
    // A path is not checked here: if it cannot be executed, Start still returns true and the child
    // exits with 127.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    // The <= lets an empty last entry count. With "/bin:" the second round starts at 5, the length
    // of the string, and gives ".", as an empty PATH entry means the current directory.
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > begin ? dirs.substr(begin, end - begin) : ".";
        const std::string candidate = dir + "/" + name;
        // The file type matters because a directory can also pass the X_OK test.
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

// A pipe or socket pair whose child end sits above kFirstSourceFd; both close-on-exec.
bool MakePair(bool socket, int& parentEnd, int& childEnd)
{
    int fds[2];
    const int made =
        socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : pipe2(fds, O_CLOEXEC);
    if (made != 0)
        return false;
    // A pipe's read end is the parent's: the child writes.
    parentEnd = fds[0];
    // Gives the lowest free number from 10 up. If the pair came as 3 and 4, the child's end 4
    // becomes 10 and leaves 3 free to be the target of dup2.
    childEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, kFirstSourceFd);
    close(fds[1]);
    if (childEnd < 0) {
        CloseFd(parentEnd);
        return false;
    }
    return true;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    Release();
}

// The members start at their defaults, so the Release inside the assignment finds no process and
// no descriptors.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
{
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    // Without this test a self-move would kill the object's own child.
    if (this != &other) {
        Release();
        // The source is left with no pid and no descriptors, so its destructor neither kills the
        // child nor closes what now belongs here.
        pid_ = std::exchange(other.pid_, -1);
        out_ = std::exchange(other.out_, -1);
        err_ = std::exchange(other.err_, -1);
        channel_ = std::exchange(other.channel_, -1);
        exited_ = std::exchange(other.exited_, false);
        status_ = std::exchange(other.status_, 0);
    }
    return *this;
}

// Kills before waiting, so the wait cannot last as long as the child would have run, and reaps it
// so no zombie stays. exited_ and status_ keep their values until Start resets them.
void ChildProcess::Release()
{
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        Wait();
    }
    CloseOut();
    CloseErr();
    CloseChannel();
    pid_ = -1;
}

bool ChildProcess::Start(const Options& options, std::string& error)
{
    // An object can be started again; a child still running from the last start is killed first.
    Release();
    exited_ = false;
    status_ = 0;
    const std::string program =
        options.program.empty() ? ProgramPath().string() : FindProgram(options.program);
    if (program.empty()) {
        error = options.program.empty() ? "this program's path is unknown"
                                        : options.program + " is not on the PATH";
        return false;
    }

    // Everything the child needs is made before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    // argv and env hold bare pointers into program, options and added, so none of these strings
    // may change or go away before execve.
    for (const std::string& arg : options.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> added = options.environment;
    if (options.channel)
        added.push_back(std::string(kChannelVariable) + "=" + std::to_string(kChannelFd));
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const std::string& add : added) {
            // The length includes the '=', so only the whole name matches: "LUMOR_CHANNEL="
            // compares 14 characters and leaves a variable named LUMOR_CHANNEL2 alone. Each entry
            // must therefore contain '='.
            const size_t name = add.find('=') + 1;
            replaced = replaced || std::strncmp(*entry, add.c_str(), name) == 0;
        }
        if (!replaced)
            env.push_back(*entry);
    }
    for (const std::string& add : added)
        env.push_back(const_cast<char*>(add.c_str()));
    env.push_back(nullptr);

    int childOut = -1;
    int childErr = -1;
    int childChannel = -1;
    auto closeChildEnds = [&] {
        CloseFd(childOut);
        CloseFd(childErr);
        CloseFd(childChannel);
    };
    if ((options.out == Stream::kPipe && !MakePair(false, out_, childOut)) ||
        (options.err == Stream::kPipe && !MakePair(false, err_, childErr)) ||
        (options.channel && !MakePair(true, channel_, childChannel))) {
        // The reason is read before the cleanup, since close may change errno. Release then closes
        // whichever parent ends were already made.
        error = std::strerror(errno);
        closeChildEnds();
        Release();
        return false;
    }
    int null = -1;
    if (options.out == Stream::kDiscard || options.err == Stream::kDiscard) {
        const int opened = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Moved to 10 or above for the same reason as the pairs' ends: open may return a low
        // number that is itself a dup2 target. One descriptor serves both streams.
        null = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, kFirstSourceFd);
        if (opened >= 0)
            close(opened);
        if (null < 0) {
            error = std::strerror(errno);
            closeChildEnds();
            Release();
            return false;
        }
    }
    // -1 stands for an inherited stream, which the child leaves as it is.
    const int outSource = options.out == Stream::kPipe      ? childOut
                          : options.out == Stream::kDiscard ? null
                                                            : -1;
    const int errSource = options.err == Stream::kPipe      ? childErr
                          : options.err == Stream::kDiscard ? null
                                                            : -1;

    // Taken before fork, so the child has the real parent's pid to compare with.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // The death signal covers only a parent that dies after this call. If it died earlier,
        // getppid already gives another process, and the child leaves by itself.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // An ignored signal stays ignored across exec, and so does the signal mask; both are reset
        // so the new program starts with the usual behaviour.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // dup2 clears close-on-exec on the copy; the sources keep it and go with exec.
        if ((outSource >= 0 && dup2(outSource, STDOUT_FILENO) < 0) ||
            (errSource >= 0 && dup2(errSource, STDERR_FILENO) < 0) ||
            (childChannel >= 0 && dup2(childChannel, kChannelFd) < 0))
            _exit(127);
        // Returns only on failure. _exit, unlike exit, does not flush the copied stdio buffers or
        // run the parent's exit handlers a second time.
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    // The closes below may overwrite fork's errno.
    const int forkErrno = errno;
    // The parent must drop its copies of the child's ends: while one stays open, reading out_
    // would never reach the end of the stream.
    closeChildEnds();
    CloseFd(null);
    if (pid < 0) {
        errno = forkErrno;
        error = std::strerror(errno);
        Release();
        return false;
    }
    // Also here, so the group is the child's own by the time Start returns.
    setpgid(pid, pid);
    pid_ = pid;
    return true;
}

void ChildProcess::CloseOut()
{
    CloseFd(out_);
}

void ChildProcess::CloseErr()
{
    CloseFd(err_);
}

void ChildProcess::CloseChannel()
{
    CloseFd(channel_);
}

bool ChildProcess::Poll()
{
    if (pid_ > 0 && !exited_) {
        // Gives 0 while the child runs, which leaves exited_ false. ECHILD means there is nothing
        // left to wait for and counts as ended.
        const pid_t got = waitpid(pid_, &status_, WNOHANG);
        exited_ = got == pid_ || (got < 0 && errno == ECHILD);
    }
    return exited_;
}

// Returns at once if the child has already been reaped or was never started. A signal only repeats
// the wait; another error ends it.
int ChildProcess::Wait()
{
    while (pid_ > 0 && !exited_) {
        const pid_t got = waitpid(pid_, &status_, 0);
        exited_ = got == pid_ || (got < 0 && errno != EINTR);
    }
    return status_;
}

// A status_ of 0 is also the value before the end is known, so exited_ is asked first.
bool ChildProcess::Succeeded() const
{
    return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

// After the child is reaped its pid may be given to another process, hence the test. Only the
// child itself gets the signal, not its group.
void ChildProcess::Signal(int signal) const
{
    if (pid_ > 0 && !exited_)
        kill(pid_, signal);
}

// With a null `out` the text is still read and dropped, so a full pipe cannot block the child.
int ChildProcess::Finish(std::string* out)
{
    char buffer[4096];
    while (out_ >= 0) {
        pollfd fd = {out_, POLLIN, 0};
        if (Interrupted())
            break;
        // The 100 ms limit bounds how long a signal that arrives just after the Interrupted check
        // goes unnoticed.
        const int ready = poll(&fd, 1, 100);
        if (ready < 0 && errno != EINTR)
            CloseOut();
        if (ready <= 0)
            continue;
        const ssize_t got = read(out_, buffer, sizeof buffer);
        if (got > 0 && out)
            out->append(buffer, static_cast<size_t>(got));
        else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            CloseOut();
    }
    // Its pipe may be closed while it still runs: wait for the end, as an interrupt allows.
    while (pid_ > 0 && !Poll() && !Interrupted())
        usleep(1000);
    // Reached when an interrupt stopped the waiting.
    if (!exited_) {
        Signal(SIGKILL);
        Wait();
        return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int ChildProcess::TakeParentChannel()
{
    const char* value = std::getenv(kChannelVariable);
    if (!value)
        return -1;
    const bool ours = std::strcmp(value, "3") == 0;
    // Removing the variable makes a second call give -1 and keeps it from the child's own
    // children.
    unsetenv(kChannelVariable);
    // Only a socket: a variable left in a user's environment must not make a command read
    // its standard input, or block on whatever else fd 3 is.
    struct stat info {};
    if (!ours || fstat(kChannelFd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return -1;
    // The dup2 in Start left the flag cleared so the descriptor would survive exec; it is set
    // again here.
    fcntl(kChannelFd, F_SETFD, FD_CLOEXEC);
    return kChannelFd;
}

// On false, part of the text may already have gone out.
bool WriteAll(int fd, const std::string& text)
{
    // send, where it can, so a reader that has gone is an error here and not SIGPIPE.
    bool socket = true;
    size_t done = 0;
    while (done < text.size()) {
        const char* from = text.data() + done;
        const size_t left = text.size() - done;
        const ssize_t wrote = socket ? send(fd, from, left, MSG_NOSIGNAL) : write(fd, from, left);
        // A pipe or file refuses send before anything is written, so the same bytes go again
        // through write, which is used from then on.
        if (wrote < 0 && errno == ENOTSOCK && socket) {
            socket = false;
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool ReadLine(int fd, std::string& line, size_t limit)
{
    line.clear();
    for (;;) {
        if (Interrupted())
            return false;
        pollfd wanted = {fd, POLLIN, 0};
        const int ready = poll(&wanted, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // At the end of the stream an unfinished last line counts as a failure, though its text
        // stays in `line`.
        if (got <= 0)
            return false;
        if (c == '\n')
            return true;
        // Tested after the newline, so a line of exactly `limit` bytes passes: with 3, "abc" and a
        // newline is accepted, "abcd" fails at the d.
        if (line.size() >= limit)
            return false;
        line += c;
    }
}

}  // namespace lumor
