// A process this program starts: by default this program again, with its arguments, an
// addition to the environment, its standard output and error kept or dropped, and a
// channel of its own beside them. The child is in a process group of its own (a Ctrl-C at
// the terminal reaches only the parent, which stops its children itself) and dies with
// the parent. Dropped while it runs, it is killed and reaped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumor {

class ChildProcess {
public:
    enum class Stream { kInherit, kPipe, kDiscard };
    struct Options {
        std::string program;  // a path or a name on the PATH; empty: this program
        std::vector<std::string> args;
        // "NAME=value" entries, each replacing NAME in this process's environment.
        std::vector<std::string> environment;
        Stream out = Stream::kInherit;
        Stream err = Stream::kInherit;
        // A stream socket both ways, apart from the standard streams: the child finds its
        // end with TakeParentChannel.
        bool channel = false;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with the reason when the process cannot be started, for the caller's line.
    bool Start(const Options& options, std::string& error);

    pid_t Pid() const { return pid_; }
    // The parent's end of the channel, both ways; -1 when not asked for or closed;
    // close-on-exec. The output pipe is read by Finish.
    int Channel() const { return channel_; }
    void CloseOut();
    void CloseErr();
    void CloseChannel();

    // Whether it has ended, without waiting.
    bool Poll();
    // Waits for its end; its wait status.
    int Wait();
    bool Exited() const { return exited_; }
    int Status() const { return status_; }
    // Ended with exit status 0.
    bool Succeeded() const;
    void Signal(int signal) const;

    // Standard output read to its end, then the end waited for: the exit status, or -1
    // when it did not exit by itself. Ctrl-C or SIGTERM kills it at once and gives -1.
    int Finish(std::string* out = nullptr);

    // In a child started with a channel: its end, close-on-exec from here on so the
    // child's own children do not inherit it. -1 when there is none; a second call gives
    // -1 too.
    static int TakeParentChannel();

private:
    void Release();

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int channel_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Writes all of `text` to `fd` (a channel, a pipe or a file), retrying what a signal cut
// short; false on an error, also when a channel's reader has gone.
bool WriteAll(int fd, const std::string& text);
// Reads one line (without its newline) from `fd`, a byte at a time so nothing after it is
// taken; false at the end of the stream, on an error, on Ctrl-C or SIGTERM, or past
// `limit` bytes.
bool ReadLine(int fd, std::string& line, size_t limit = 1 << 20);

}  // namespace lumor
