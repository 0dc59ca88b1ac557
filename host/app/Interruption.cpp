/*
 * Records the first SIGINT or SIGTERM in g_signal, which running code polls through Interrupted so
 * that it can unwind normally. A second signal ends the process inside the handler, after removing
 * the files and folders registered in g_slots. ExitCleanup objects fill and free those slots, and
 * their atomic state lets the handler read them without a lock. g_reported is shared by the
 * handler and ReportInterrupt, so the interruption is announced once. CatchInterrupts has to run
 * before any of this takes effect.
 */
#include "host/app/Interruption.h"

#include "host/app/Console.h"

#include <SDL_hints.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>

namespace lumor {
namespace {

std::atomic<int> g_signal{0};
std::atomic<bool> g_reported{false};

// Read by the signal handler, so fixed storage and no locks: a slot is filled while
// its state is kWriting and only read once it is kReady.
enum SlotState : int { kFree, kWriting, kReady };

// `prefix` holds the whole path unless `numbered` is set; then the files are prefix, number,
// suffix for the numbers in [first, end).
struct CleanupSlot {
    std::atomic<int> state{kFree};
    char prefix[PATH_MAX];
    char suffix[32];
    bool numbered;
    bool folder;
    bool withFiles;
    std::atomic<int64_t> first;
    std::atomic<int64_t> end;
};

constexpr int kSlots = 32;
CleanupSlot g_slots[kSlots];

// Uses write directly because stdio may hold a lock or allocate, which a signal handler must not
// do.
void WriteAll(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t done = write(2, text, left);
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<size_t>(done);
    }
}

// The files directly in `folder`, through the raw system calls: readdir may allocate.
void RemoveFilesIn(const char* folder)
{
    // O_NOFOLLOW makes the open fail if the folder has been replaced by a symbolic link, so
    // nothing behind the link is deleted.
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            // Follows the layout of the kernel's directory record; `name` is the start of a
            // longer, zero-terminated string.
            struct Entry {
                uint64_t inode;
                int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
            // Skips subfolders along with "." and "..". If the type is unknown the call is still
            // made, and it fails on a directory.
            if (entry->type != DT_DIR)
                unlinkat(dir, entry->name, 0);
            // Records differ in size, so each one tells where the next begins.
            at += entry->length;
        }
    }
    close(dir);
}

// Async-signal-safe: no allocation, no stdio.
void RemoveRegistered()
{
    // Files go in this first pass and folders in the second, because rmdir removes only an empty
    // folder.
    for (CleanupSlot& slot : g_slots) {
        if (slot.state.load() != kReady || slot.folder)
            continue;
        if (!slot.numbered) {
            unlink(slot.prefix);
            continue;
        }
        char path[PATH_MAX + 64];
        size_t prefixLength = std::strlen(slot.prefix);
        size_t suffixLength = std::strlen(slot.suffix);
        // 20 leaves room for the digits of any non-negative int64_t, which has at most 19.
        if (prefixLength + 20 + suffixLength >= sizeof path)
            continue;
        std::memcpy(path, slot.prefix, prefixLength);
        for (int64_t n = slot.first.load(); n < slot.end.load(); ++n) {
            char digits[20];
            int count = 0;
            // Collects digits from the right, at least six: 42 gives 2, 4, 0, 0, 0, 0, which the
            // loop below reverses to "000042". 1234567 keeps its seven.
            for (int64_t v = n; v > 0 || count < 6; v /= 10)
                digits[count++] = static_cast<char>('0' + v % 10);
            char* at = path + prefixLength;
            while (count > 0)
                *at++ = digits[--count];
            std::memcpy(at, slot.suffix, suffixLength + 1);
            unlink(path);
        }
    }
    for (CleanupSlot& slot : g_slots) {
        if (slot.state.load() != kReady || !slot.folder)
            continue;
        if (slot.withFiles)
            RemoveFilesIn(slot.prefix);
        rmdir(slot.prefix);
    }
}

void OnSignal(int signal)
{
    int expected = 0;
    // Succeeds only for the first signal. Otherwise it puts that first signal in `expected`, so
    // SIGINT followed by SIGTERM exits with 128 + 2 = 130.
    if (g_signal.compare_exchange_strong(expected, signal))
        return;
    // The second one: the user does not want to wait for the unwinding.
    RemoveRegistered();
    if (!g_reported.exchange(true))
        WriteAll("lumor: interrupted\n");
    _exit(128 + expected);
}

int TakeSlot()
{
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        // The exchange claims the slot in one step, so two threads cannot get the same one.
        if (g_slots[i].state.compare_exchange_strong(expected, kWriting))
            return i;
    }
    return -1;  // full: the file is then only removed by the normal unwinding
}

int Fill(const std::string& prefix, const std::string& suffix, bool numbered,
         ExitCleanup::Kind kind)
{
    // Equal lengths are refused too, as the terminating zero needs a byte.
    if (prefix.size() >= PATH_MAX || suffix.size() >= sizeof(CleanupSlot::suffix))
        return -1;
    int index = TakeSlot();
    if (index < 0)
        return -1;
    CleanupSlot& slot = g_slots[index];
    std::memcpy(slot.prefix, prefix.c_str(), prefix.size() + 1);
    std::memcpy(slot.suffix, suffix.c_str(), suffix.size() + 1);
    slot.numbered = numbered;
    slot.folder = kind != ExitCleanup::Kind::File;
    slot.withFiles = kind == ExitCleanup::Kind::Folder;
    // An empty range: a numbered slot removes nothing until SetWritten is called.
    slot.first = 0;
    slot.end = 0;
    // Must stay last: from here on the handler may read the other fields.
    slot.state = kReady;
    return index;
}

}  // namespace

void CatchInterrupts()
{
    // SDL would turn both signals into a quit event, which reads as the plug-in ending
    // the visualization.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // Many interrupted system calls resume instead of failing, so long waits have to check
    // Interrupted themselves.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return g_signal.load(std::memory_order_relaxed) != 0;
}

int InterruptSignal()
{
    return g_signal.load();
}

// 130 for SIGINT, 143 for SIGTERM, 0 when no signal came.
int InterruptExitCode()
{
    int signal = g_signal.load();
    return signal ? 128 + signal : 0;
}

int ReportInterrupt()
{
    if (!g_reported.exchange(true)) {
        std::fflush(stdout);
        std::fprintf(stderr, "lumor: interrupted\n");
    }
    return InterruptExitCode();
}

ExitCleanup::ExitCleanup(const std::string& path, Kind kind) : slot_(Fill(path, "", false, kind)) {}

ExitCleanup::ExitCleanup(const std::string& prefix, const std::string& suffix)
    : slot_(Fill(prefix, suffix, true, Kind::File))
{}

// Only ends the registration; the file or folder itself is not touched.
ExitCleanup::~ExitCleanup()
{
    if (slot_ >= 0)
        g_slots[slot_].state = kFree;
}

void ExitCleanup::SetWritten(int64_t first, int64_t end)
{
    if (slot_ < 0)
        return;
    assert(g_slots[slot_].numbered && "numbered files only");
    // With first 10 and end 13, a second signal removes the files numbered 10, 11 and 12.
    g_slots[slot_].first = first;
    g_slots[slot_].end = end;
}

}  // namespace lumor
