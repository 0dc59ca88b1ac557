/*
 * Drains descriptor 0 into a file in a freshly made temporary folder and hands out that file's
 * path. The first call of Path does the work and keeps the outcome, good or bad, for later calls.
 * Copy moves the bytes; when a step fails, Path undoes what was made through Remove, which the
 * destructor also runs, so the path holds only while the object lives.
 */
#include "host/playlist/StandardInputSong.h"

#include "host/app/OutputFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace lumor {

// Wakes every 100 ms to see whether Ctrl-C came: a read on a pipe whose writer is idle
// would otherwise wait for it.
bool StandardInputSong::Copy(int in, int out, const std::string& source, std::string& error)
{
    char buffer[1 << 16];
    long long total = 0;
    for (;;) {
        if (Interrupted()) {
            error = "interrupted";
            return false;
        }
        pollfd ready{in, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) {
            error = "cannot read " + source + ": " + ErrorText(errno);
            return false;
        }
        // A timeout (0) and a signal (EINTR) both go back to the Interrupted check.
        if (polled <= 0)
            continue;
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = "cannot read " + source + ": " + ErrorText(errno);
            return false;
        }
        if (got == 0)
            return true;
        total += got;
        // Checked before the write, so `out` never gets more than the limit: exactly 4294967296
        // bytes pass, one more fails.
        if (total > StandardInputSong::kMaxBytes) {
            error = source + ": more than 4 GB, not a song";
            return false;
        }
        // write may take only part: of 65536 bytes, if 40000 go out, the next round offers the
        // other 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                error = "cannot keep " + source + " in a temporary file: " + ErrorText(errno);
                return false;
            }
            done += put;
        }
    }
}

StandardInputSong::~StandardInputSong()
{
    Remove();
}

bool StandardInputSong::Names(const std::string& argument)
{
    return argument == "-" || argument == "/dev/stdin";
}

void StandardInputSong::Remove()
{
    std::error_code ec;
    if (!path_.empty())
        fs::remove(path_, ec);
    // After the file, since remove deletes a folder only when it is empty.
    if (!folder_.empty())
        fs::remove(folder_, ec);
    path_.clear();
    folder_.clear();
    cleanup_.reset();
}

std::string StandardInputSong::Path(std::string& error)
{
    if (read_) {
        error = error_;
        return path_;
    }
    // Set before trying, so a failure is not retried: bytes already taken from a pipe are gone.
    read_ = true;
    auto fail = [&](const std::string& why) {
        Remove();
        error = error_ = why;
        return std::string();
    };
    if (::isatty(0))
        return fail("standard input is a terminal, not a song");
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    std::string pattern = ((ec ? fs::path("/tmp") : temp) / "lumor-stdin-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return fail("cannot make a temporary folder for standard input: " + ErrorText(errno));
    // mkdtemp has replaced the X's in place; kept at once so that a later failure can remove the
    // folder.
    folder_ = pattern;
    cleanup_ = std::make_unique<ExitCleanup>(folder_, ExitCleanup::Kind::Folder);
    path_ = folder_ + "/standard input";
    const int out = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return fail("cannot make a temporary file for standard input: " + ErrorText(errno));
    std::string why;
    const bool copied = Copy(0, out, "standard input", why);
    // Closed either way, but a close error counts only after a full copy; otherwise `why` holds
    // the first cause.
    if (::close(out) != 0 && copied)
        return fail("cannot keep standard input in a temporary file: " + ErrorText(errno));
    if (!copied)
        return fail(why);
    return path_;
}

}  // namespace lumor
