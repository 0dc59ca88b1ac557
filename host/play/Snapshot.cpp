/*
 * Saves a picture as a PNG in the user's pictures folder on a background thread, so the caller
 * does not wait for the encoding or the disk. A caller builds the file name from a line of text
 * and a time, passes it with the pixels to Start, and later collects the saved path or an error
 * line through Take. The thread finds the folder, encodes, and writes under a name not yet taken.
 * The result and the busy flag are shared between the two threads under one mutex.
 */
#include "host/play/Snapshot.h"

#include "host/app/ShownText.h"
#include "host/video/PngWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace lumor {
namespace {

// Relative paths are refused, so the answer never depends on the working directory. stat follows
// symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

// xdg-user-dir's one line; empty when it is missing, fails or takes too long.
std::string AskXdgUserDir()
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy dup2 makes on its
    // standard output does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-user-dir";
    char which[] = "PICTURES";
    char* argv[] = {program, which, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read below would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {};
    }
    std::string out;
    // One deadline covers the whole exchange: each pass polls only for what is left of the two
    // seconds, so output that trickles in cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            out.clear();
            break;
        }
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        out.append(buffer, static_cast<size_t>(got));
        if (out.size() > 4096) {
            kill(pid, SIGKILL);
            out.clear();
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child on every path, killed or not, so no zombie stays behind. A killed child did
    // not exit normally and gives the empty answer below.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    // More than one line is not a usable path and counts as no answer.
    return out.find('\n') == std::string::npos ? out : std::string();
}

}  // namespace

std::string PicturesFolder()
{
    const char* home = std::getenv("HOME");
    const std::string asked = AskXdgUserDir();
    // Without a pictures folder of its own, xdg-user-dir names the home folder.
    if (IsFolder(asked) && (!home || asked != home))
        return asked;
    if (!home || home[0] != '/')
        return IsFolder(asked) ? asked : std::string();
    const std::string pictures = std::string(home) + "/Pictures";
    if (IsFolder(pictures))
        return pictures;
    return IsFolder(home) ? std::string(home) : std::string();
}

// Hours appear only from 3600 seconds on: 125 gives "2m05s", 3725 gives "1h02m05s". Negative,
// infinite and NaN times count as 0, "0m00s".
std::string SnapshotTime(double seconds)
{
    const long long whole =
        std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
    return text;
}

std::string SnapshotName(const std::string& line, const std::string& time)
{
    // Room for " (999).png" and the time within a file name's 255 bytes.
    constexpr size_t kMaxLine = 180;
    // Control characters, bytes that are not UTF-8 and characters that reorder the text
    // become escapes first, whose backslashes are then replaced with the rest.
    std::string safe;
    for (unsigned char c : Escaped(line)) {
        const bool refused = c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
        safe += refused ? '_' : static_cast<char>(c);
    }
    if (safe.size() > kMaxLine) {
        // safe[end] is the first byte dropped. If a three-byte character fills bytes 179 to 181,
        // byte 180 is a continuation byte, so end moves back to 179 and the whole character goes.
        size_t end = kMaxLine;
        while (end > 0 && (static_cast<unsigned char>(safe[end]) & 0xC0) == 0x80)
            --end;  // not inside a UTF-8 character
        safe.erase(end);
    }
    // No hidden file, and no name that is all spaces or dots.
    const size_t first = safe.find_first_not_of(" ._");
    // Underscores put in for refused characters are stripped here too, so "/a" becomes "_a" and
    // then "a".
    safe = first == std::string::npos ? std::string() : safe.substr(first);
    while (!safe.empty() && safe.back() == ' ')
        safe.pop_back();
    if (safe.empty())
        safe = "Lumor";
    return time.empty() ? safe : safe + " " + time;
}

// Returns the path written, or an empty string with `error` set. The data goes to a temporary file
// first, so the final name only ever appears on a complete picture.
std::string WriteNewFile(const std::string& folder, const std::string& name,
                         const std::vector<uint8_t>& png, std::string& error)
{
    // In the target folder itself, because neither a rename nor a hard link can cross file
    // systems.
    std::string temp = folder + "/.lumor-snapshot-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write in " + folder + ": " + std::strerror(errno);
        return {};
    }
    size_t written = 0;
    while (written < png.size()) {
        const ssize_t n = write(fd, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // mkostemp creates the file readable by its owner only; the finished picture gets the usual
    // permissions.
    const bool whole = written == png.size() && fchmod(fd, 0644) == 0;
    // close is checked as well, since some file systems report a failed write only there.
    const int closed = close(fd);
    if (!whole || closed != 0) {
        error = "cannot write in " + folder + ": " + std::strerror(errno ? errno : EIO);
        unlink(temp.c_str());
        return {};
    }
    // Tries "name.png", then "name (2).png" up to "name (999).png"; only a name already taken
    // moves on to the next number.
    for (int n = 1; n < 1000; ++n) {
        const std::string path =
            folder + "/" + name + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".png";
        // Never replaces: renameat2 refuses a taken name; where it is not supported a
        // hard link does the same.
        int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            rc = link(temp.c_str(), path.c_str());
            if (rc == 0)
                unlink(temp.c_str());
        }
        if (rc == 0)
            return path;
        if (errno != EEXIST) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return {};
        }
    }
    unlink(temp.c_str());
    error = "cannot write " + folder + "/" + name + ".png: every numbered name is taken";
    return {};
}

SnapshotWriter::~SnapshotWriter()
{
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the program.
    if (thread_.joinable())
        thread_.join();
}

bool SnapshotWriter::Busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

void SnapshotWriter::Start(std::vector<uint8_t> rgba, int width, int height, std::string name)
{
    // Waits for an earlier snapshot still being written. The mutex must not be held here: that
    // thread takes it to store its result, and the two would deadlock.
    if (thread_.joinable())
        thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread exists, so Busy is already true when Start returns.
        busy_ = true;
    }
    thread_ = std::thread([this, rgba = std::move(rgba), width, height, name = std::move(name)] {
        Result result;
        std::string error;
        std::vector<uint8_t> png;
        const std::string folder = PicturesFolder();
        if (folder.empty())
            error = "cannot save the picture: no pictures folder and no home folder";
        else if (EncodePng(rgba.data(), width, height, png, error))
            result.text = WriteNewFile(folder, name, png, error);
        result.ok = !result.text.empty();
        if (!result.ok)
            result.text = error;
        // Result and flag change under one lock, so a caller that sees Busy turn false finds the
        // result ready for Take. A result not yet taken is replaced.
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
        busy_ = false;
    });
}

// Hands out each result once and leaves the store empty; empty when nothing has finished since the
// last call.
std::optional<SnapshotWriter::Result> SnapshotWriter::Take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(result_, std::nullopt);
}

}  // namespace lumor
