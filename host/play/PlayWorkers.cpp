/*
 * Draws the player's pictures in several child processes and holds both ends of their
 * conversation: PlayWorkers in the player, RunPlayWorker in the child. Feed sends each frame's
 * input to every worker, but a worker draws only the frames whose number modulo the worker count
 * is its index, and Next collects the pictures in frame order by the same rule. Messages travel
 * over a socket as a Header and a payload; pixels go through shared memory whose descriptor is
 * passed along. A slot of that memory is the player's from kReady until kRelease. Frames are fed
 * as 0, 1, 2 and so on after Start, and Stop returns to the unstarted state.
 */
#include "host/play/PlayWorkers.h"

#include "host/app/ChildProcess.h"
#include "host/app/Interruption.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/render/RenderSession.h"
#include "host/render/RenderWorkers.h"

#include <lumor/ModuleRecord.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lumor {
namespace {

// Pictures a worker can have ready before the player has shown them.
constexpr int kSlotsPerWorker = 3;
// Far above any message but a picture's, which never goes through the channel.
constexpr uint32_t kMaxMessage = 1 << 16;

// The two directions have separate ranges, from 1 and from 101, so a message read at the wrong end
// matches no type handled there.
enum MessageType : uint32_t {
    // To a worker.
    kStart = 1,  // StartMessage, the plug-in's path, a NUL, the settings' path
    kInput,      // InputMessage
    kChange,     // "key=value" lines: start anew with them
    kKeep,       // "key=value" lines: hold them as the dialog leaves them
    // Gives a picture's slot back. A worker that gets none of these stops after filling its
    // kSlotsPerWorker slots and waits.
    kRelease,    // int32_t slot
    // From a worker.
    kSlots = 101,  // SlotsMessage, with the shared memory's descriptor
    kReady,        // ReadyMessage
    kFailed,       // one line
};

// Goes before every payload. `size` counts the payload alone, so a kRelease message takes 8 + 4 =
// 12 bytes. The structs are copied as they lie in memory, which works because both ends run on the
// same machine.
struct Header {
    uint32_t type;
    uint32_t size;
};
// The fixed front of the kStart payload; the two paths follow it directly, so nothing may be put
// between them without changing both ends.
struct StartMessage {
    int32_t index;
    int32_t count;
    int32_t width;
    int32_t height;
    uint32_t clockStart;
};
struct InputMessage {
    int64_t frame;
    uint32_t clockMs;
    uint8_t spectrum[kSpectrumBands];
};
struct SlotsMessage {
    int32_t width;
    int32_t height;
    int32_t count;
};
// `slot` counts within the memory announced by the worker's latest kSlots, so that message has to
// arrive first.
struct ReadyMessage {
    int64_t frame;
    int32_t slot;
};

// A message, and a descriptor with it when `fd` >= 0; false when the peer has gone.
bool SendMessage(int channel, uint32_t type, const void* data, size_t size, int fd = -1)
{
    std::string bytes(sizeof(Header) + size, '\0');
    const Header header{type, static_cast<uint32_t>(size)};
    std::memcpy(bytes.data(), &header, sizeof header);
    if (size > 0)
        std::memcpy(bytes.data() + sizeof header, data, size);
    size_t sent = 0;
    while (sent < bytes.size()) {
        iovec io{bytes.data() + sent, bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        // The descriptor goes with the first bytes only. Attaching it again after a partial send
        // would give the peer a second copy that no message accounts for.
        if (fd >= 0 && sent == 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
            cmsg->cmsg_level = SOL_SOCKET;
            cmsg->cmsg_type = SCM_RIGHTS;
            cmsg->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
        }
        // MSG_NOSIGNAL turns a peer that has gone into an error return; without it, SIGPIPE would
        // by default end this process.
        const ssize_t got = sendmsg(channel, &message, MSG_NOSIGNAL);
        if (got < 0 && errno == EINTR)
            continue;
        // A full channel is not a lost peer: wait up to 100 ms for room, then carry on from the
        // byte reached.
        if (got < 0 && errno == EAGAIN) {
            pollfd wait{channel, POLLOUT, 0};
            poll(&wait, 1, 100);
            continue;
        }
        if (got <= 0)
            return false;
        sent += static_cast<size_t>(got);
    }
    return true;
}

// Reads what the channel has into `in`, descriptors that came with it into `fds`.
// `block`: waits for at least a byte. False at the end of the stream or on an error.
bool Receive(int channel, std::string& in, std::deque<int>& fds, bool block)
{
    for (;;) {
        char buffer[8192];
        iovec io{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // Received descriptors are marked close-on-exec in the same step, so a child process
        // started meanwhile does not inherit them.
        const ssize_t got =
            recvmsg(channel, &message, MSG_CMSG_CLOEXEC | (block ? 0 : MSG_DONTWAIT));
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more to read just now. The channel is still good, so this counts as success even
        // if `in` has gained nothing.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0)
            return false;
        for (cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg; cmsg = CMSG_NXTHDR(&message, cmsg)) {
            if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS)
                continue;
            // cmsg_len includes the control header: for one descriptor, CMSG_LEN(4) - CMSG_LEN(0)
            // leaves 4 bytes, which makes a count of 1.
            const size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
        in.append(buffer, static_cast<size_t>(got));
        // A full buffer may mean that more is waiting, so a non-blocking read goes round again. A
        // blocking one returns with what it has, as another round could wait for bytes that do not
        // come.
        if (block || static_cast<size_t>(got) < sizeof buffer)
            return true;
    }
}

// The first whole message of `in`, taken out of it; false when there is none yet.
// `bad`: a header no peer of ours sends.
bool TakeMessage(std::string& in, uint32_t& type, std::string& payload, bool& bad)
{
    bad = false;
    if (in.size() < sizeof(Header))
        return false;
    Header header;
    std::memcpy(&header, in.data(), sizeof header);
    // Checked before waiting for the payload: a nonsense size would otherwise keep the reader
    // waiting for bytes that never arrive. 65536 still passes, 65537 is bad.
    if (header.size > kMaxMessage) {
        bad = true;
        return false;
    }
    // Only part of the message is here. `in` is left as it is, so the next Receive can add the
    // rest.
    if (in.size() < sizeof header + header.size)
        return false;
    type = header.type;
    payload.assign(in, sizeof header, header.size);
    in.erase(0, sizeof header + header.size);
    return true;
}

// Copies the struct out, since the payload's bytes need not be aligned for T. A longer payload is
// accepted, which kStart needs for the paths after its struct; a shorter one fails and leaves
// `out` unchanged.
template <typename T>
bool ReadStruct(const std::string& payload, T& out)
{
    if (payload.size() < sizeof out)
        return false;
    std::memcpy(&out, payload.data(), sizeof out);
    return true;
}

}  // namespace

PlayWorkers::~PlayWorkers()
{
    Stop();
}

// Starts setup.count processes and sends each its place in the round. If one of them fails, Stop
// ends those already running, so afterwards either all workers are there or none.
bool PlayWorkers::Start(const Setup& setup, std::string& error)
{
    assert(workers_.empty() && setup.count >= 1);
    // The raster threads are shared out: the workers all draw all the time.
    int each = 0;
    // A given LP_NUM_THREADS is a total and is divided rounding down: 8 threads for 3 workers give
    // 2 each. Without it the cores are divided rounding up: 8 cores give (8 + 2) / 3 = 3. The
    // max(1, ...) below covers a share of 0, such as 2 threads for 3 workers.
    if (const char* set = std::getenv("LP_NUM_THREADS"); set && std::atoi(set) > 0)
        each = std::atoi(set) / setup.count;
    else
        each = (UsableCores() + setup.count - 1) / setup.count;

    fed_ = next_ = 0;
    ChildProcess::Options options;
    options.program = setup.program;
    // One context a worker: the processes are the parallel part.
    options.environment = {"LP_NUM_THREADS=" + std::to_string(std::max(1, each)),
                           "LUMOR_SPLIT_CONTEXTS=1"};
    options.out = ChildProcess::Stream::kDiscard;
    options.channel = true;  // no arguments and a channel: a play worker
    for (int i = 0; i < setup.count; ++i) {
        Worker worker;
        if (!worker.process.Start(options, error)) {
            error = "cannot start the play workers: " + error;
            Stop();
            return false;
        }
        worker.channel = worker.process.Channel();
        // Put into the list before its first message is sent, so that Stop also reaches a worker
        // whose start message fails.
        workers_.push_back(std::move(worker));

        StartMessage start{i, setup.count, setup.size.width, setup.size.height, setup.clockStart};
        std::string payload(reinterpret_cast<const char*>(&start), sizeof start);
        payload += setup.pluginPath;
        // A NUL can part the paths because no path can contain one.
        payload += '\0';
        payload += setup.settingsFrom;
        if (!Send(workers_.back(), kStart, payload.data(), payload.size(), error)) {
            Stop();
            return false;
        }
    }
    return true;
}

bool PlayWorkers::Send(Worker& worker, int type, const void* data, size_t size, std::string& error)
{
    if (SendMessage(worker.channel, static_cast<uint32_t>(type), data, size))
        return true;
    Read(worker);  // its last word, if it said one
    error = worker.failure.empty() ? "a play worker ended" : worker.failure;
    return false;
}

// Every worker gets the input, not just the one that will draw the frame: the others pass it to
// their session undrawn, so all sessions see the same run of frames. fed_ moves on only when all
// have been sent it, and it is the limit up to which Next will wait.
bool PlayWorkers::Feed(int64_t frame, uint32_t clockMs, const uint8_t* spectrum, std::string& error)
{
    assert(frame == fed_ && "frames go in order");
    InputMessage input{};
    input.frame = frame;
    input.clockMs = clockMs;
    std::memcpy(input.spectrum, spectrum, sizeof input.spectrum);
    for (Worker& worker : workers_) {
        if (!Send(worker, kInput, &input, sizeof input, error))
            return false;
    }
    ++fed_;
    return true;
}

bool PlayWorkers::Change(const Values& values, std::string& error)
{
    return SendValues(kChange, values, error);
}

bool PlayWorkers::Keep(const Values& values, std::string& error)
{
    return SendValues(kKeep, values, error);
}

// Sends the pairs as text, so a key "a" with 12 becomes "a=12" and a newline. The worker splits
// lines at the first '=', so a key can hold neither that nor a newline. Without any values an
// empty message still goes out.
bool PlayWorkers::SendValues(int type, const Values& values, std::string& error)
{
    std::string text;
    for (const auto& [key, value] : values)
        text += key + "=" + std::to_string(value) + "\n";
    for (Worker& worker : workers_) {
        if (!Send(worker, type, text.data(), text.size(), error))
            return false;
    }
    return true;
}

// Takes in whatever the worker has sent, without waiting, and sorts it into its failure text, its
// mapped slots and its ready pictures. True while the worker can still be used; Send ignores the
// result, as it only wants the failure text.
bool PlayWorkers::Read(Worker& worker)
{
    if (worker.ended)
        return false;
    // The end is only noted here. Messages that came before it are still taken apart below, so a
    // kFailed line sent just before the worker's exit is not lost.
    if (!Receive(worker.channel, worker.in, worker.fds, false))
        worker.ended = true;
    uint32_t type = 0;
    std::string payload;
    bool bad = false;
    while (TakeMessage(worker.in, type, payload, bad)) {
        if (type == kFailed) {
            worker.failure = payload.substr(0, 4096);
        } else if (type == kSlots) {
            SlotsMessage slots{};
            if (!ReadStruct(payload, slots) || worker.fds.empty() || slots.width <= 0 ||
                slots.height <= 0 || slots.count <= 0 || slots.count > kSlotsPerWorker) {
                bad = true;
                break;
            }
            // SendMessage attaches the descriptor to the message's first bytes, so it has arrived
            // by the time the message is whole. The queue keeps several in the order of their
            // messages.
            const int fd = worker.fds.front();
            worker.fds.pop_front();
            // The old pictures can go: a worker makes new memory only after every slot of the old
            // has been released.
            if (worker.slots)
                munmap(worker.slots, worker.mapped);
            // Four bytes a pixel: 1920x1080 takes 8294400 bytes a slot, and three slots take
            // 24883200.
            worker.slotBytes = size_t(slots.width) * size_t(slots.height) * 4;
            worker.mapped = worker.slotBytes * size_t(slots.count);
            void* map = mmap(nullptr, worker.mapped, PROT_READ, MAP_SHARED, fd, 0);
            // The mapping keeps the memory alive without the descriptor.
            close(fd);
            worker.slots = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
            if (!worker.slots) {
                worker.failure =
                    std::string("cannot map a play worker's pictures: ") + std::strerror(errno);
                break;
            }
            worker.ready.clear();
            worker.slotCount = slots.count;
            worker.width = slots.width;
            worker.height = slots.height;
        } else if (type == kReady) {
            // The slot is checked against the mapped count because Next computes an address from
            // it; a kReady that comes before any kSlots is refused too.
            ReadyMessage ready{};
            if (!ReadStruct(payload, ready) || !worker.slots || ready.slot < 0 ||
                ready.slot >= worker.slotCount) {
                bad = true;
                break;
            }
            worker.ready.push_back({ready.frame, ready.slot, worker.width, worker.height});
        }
    }
    if (bad && worker.failure.empty())
        worker.failure = "a play worker sent what no worker sends";
    return !worker.ended && worker.failure.empty();
}

// Gives the picture of frame next_, or tells why there is none. A timeout of 0 looks once, and a
// negative one waits until a picture, a failure or an interrupt. frame.rgba points into the
// worker's shared memory, not to a copy, so it holds only until the following Next, Release or
// Stop.
PlayWorkers::Got PlayWorkers::Next(Frame& frame, int timeoutMs, std::string& error)
{
    // The last picture's slot goes back before any waiting, since its worker may need that very
    // slot to go on.
    if (releaseWorker_ >= 0)
        Release();
    // A frame that was not fed cannot arrive, and waiting for it without a timeout would not end
    // by itself.
    if (workers_.empty() || next_ >= fed_)
        return Got::kNone;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The rule by which RunPlayWorker chooses its frames: with 3 workers, frame 7 comes from
    // worker 7 % 3 = 1.
    const int index = static_cast<int>(next_ % static_cast<int64_t>(workers_.size()));
    Worker& worker = workers_[static_cast<size_t>(index)];
    for (;;) {
        // All workers are read, not only the one whose turn it is, so that a failure elsewhere
        // shows at once and the other pictures are queued for their turn.
        for (Worker& each : workers_)
            Read(each);
        while (!worker.ready.empty() && worker.ready.front().frame < next_)
            worker.ready.pop_front();  // never sent by a worker in step; kept safe
        if (!worker.ready.empty() && worker.ready.front().frame == next_) {
            const Ready ready = worker.ready.front();
            worker.ready.pop_front();
            frame.number = ready.frame;
            frame.rgba = worker.slots + worker.slotBytes * size_t(ready.slot);
            frame.width = ready.width;
            frame.height = ready.height;
            releaseWorker_ = index;
            releaseSlot_ = ready.slot;
            ++next_;
            return Got::kFrame;
        }
        // Looked at only after the picture that is due, so one that arrived before a worker ended
        // is still shown. A failure of any worker counts, as the frames to come need them all.
        for (const Worker& each : workers_) {
            if (!each.failure.empty() || each.ended) {
                error = each.failure.empty() ? "a play worker ended" : each.failure;
                return Got::kFailed;
            }
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The cast drops fractions, so less than a whole millisecond left counts as time over.
            if (left.count() <= 0)
                return Got::kNone;
            wait = static_cast<int>(left.count());
        }
        // Short slices, so an interrupt is seen.
        wait = wait < 0 ? 100 : std::min(wait, 100);
        std::vector<pollfd> fds;
        for (const Worker& each : workers_)
            fds.push_back({each.channel, POLLIN, 0});
        // The result does not matter: after data, a timeout or a signal, the loop reads every
        // channel again.
        poll(fds.data(), fds.size(), wait);
        if (timeoutMs < 0 && Interrupted())
            return Got::kNone;
    }
}

// Gives the last picture's slot back to its worker, which may then write over it, so the frame's
// pixels must not be read afterwards. Does nothing when no picture is out.
void PlayWorkers::Release()
{
    if (releaseWorker_ < 0)
        return;
    Worker& worker = workers_[static_cast<size_t>(releaseWorker_)];
    const int32_t slot = releaseSlot_;
    // Cleared before sending, so the same slot is not given back twice.
    releaseWorker_ = releaseSlot_ = -1;
    SendMessage(worker.channel, kRelease, &slot, sizeof slot);  // a gone worker shows at Next
}

// Closes every channel before waiting for any worker, so that they wind down side by side and
// share one limit of two seconds. Also does no harm when nothing was started.
void PlayWorkers::Stop()
{
    // A closed channel is a worker's end: it stops its plug-in and removes its copy.
    for (Worker& worker : workers_) {
        worker.process.CloseChannel();
        worker.channel = -1;
        if (worker.slots)
            munmap(worker.slots, worker.mapped);
        worker.slots = nullptr;
        // Descriptors that arrived while their kSlots message was never taken have no other owner.
        for (int fd : worker.fds)
            close(fd);
        worker.fds.clear();
    }
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (Worker& worker : workers_) {
        while (worker.process.Pid() > 0 && !worker.process.Poll()) {
            // The limit is common to all: once it has passed, each worker still running is killed
            // at its first look.
            if (std::chrono::steady_clock::now() > deadline) {
                worker.process.Signal(SIGKILL);
                worker.process.Wait();
                killed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A worker that died by a signal of its own counts as killed too, since it did not reach
        // its clean-up either.
        killed = killed || (worker.process.Exited() && WIFSIGNALED(worker.process.Status()));
    }
    workers_.clear();
    releaseWorker_ = releaseSlot_ = -1;
    fed_ = next_ = 0;
    // A killed worker could not remove its private plug-in copy.
    if (killed)
        RemoveAbandonedPluginCopies();
}

namespace {

// A worker's end of the channel: messages in order, with those put aside while it waited
// for a free slot taken first.
class WorkerChannel {
public:
    // The descriptor is only borrowed; nothing in this class closes it.
    explicit WorkerChannel(int fd) : fd_(fd) {}
    // The next message; false when the parent has gone or sent nonsense.
    bool Next(uint32_t& type, std::string& payload)
    {
        if (!later_.empty()) {
            type = later_.front().first;
            payload = std::move(later_.front().second);
            later_.pop_front();
            return true;
        }
        return FromSocket(type, payload);
    }
    // Passes over the messages put aside. The wait for a slot needs this: through Next it would be
    // handed back the message it had just put aside and never reach the kRelease behind it.
    bool FromSocket(uint32_t& type, std::string& payload)
    {
        for (;;) {
            bool bad = false;
            if (TakeMessage(in_, type, payload, bad))
                return true;
            std::deque<int> fds;
            if (bad || !Receive(fd_, in_, fds, true))
                return false;
            // No message to a worker carries a descriptor, so one that comes anyway is closed
            // instead of staying open.
            for (int fd : fds)
                close(fd);
        }
    }
    void PutAside(uint32_t type, std::string payload)
    {
        later_.emplace_back(type, std::move(payload));
    }
    bool Send(uint32_t type, const void* data, size_t size, int fd = -1)
    {
        return SendMessage(fd_, type, data, size, fd);
    }
    void Fail(const std::string& error) { Send(kFailed, error.data(), error.size()); }

private:
    int fd_;
    std::string in_;
    std::deque<std::pair<uint32_t, std::string>> later_;
};

// The pictures a worker hands over: one shared memory of a few slots, made anew when the
// picture's size changes.
class Slots {
public:
    ~Slots() { Unmap(); }
    // Room for pictures of `width` by `height`, handed to the parent; false with `error`.
    bool Fit(int width, int height, WorkerChannel& channel, std::string& error)
    {
        if (width == width_ && height == height_)
            return true;
        // The caller has waited for AllFree, so the player reads none of these pictures any more.
        Unmap();
        const size_t bytes = size_t(width) * size_t(height) * 4 * kSlotsPerWorker;
        // Memory without a file: it lasts until both processes have dropped their mappings and
        // descriptors.
        const int fd = memfd_create("lumor-play", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
            error = std::string("cannot make shared memory for pictures: ") + std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return false;
        }
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        const SlotsMessage message{width, height, kSlotsPerWorker};
        // The message carries its own reference to the memory, so this side's descriptor can be
        // closed right after sending.
        const bool sent = map != MAP_FAILED && channel.Send(kSlots, &message, sizeof message, fd);
        close(fd);
        if (map == MAP_FAILED) {
            error = std::string("cannot map shared memory for pictures: ") + std::strerror(errno);
            return false;
        }
        map_ = static_cast<uint8_t*>(map);
        mapped_ = bytes;
        width_ = width;
        height_ = height;
        busy_.assign(kSlotsPerWorker, false);
        if (!sent)
            error = "the player has gone";
        return sent;
    }
    // Whether every slot is free: a new size waits for that, as the parent still reads the
    // old memory until then.
    bool AllFree() const
    {
        return std::none_of(busy_.begin(), busy_.end(), [](bool b) { return b; });
    }
    int Free() const
    {
        for (size_t i = 0; i < busy_.size(); ++i) {
            if (!busy_[i])
                return static_cast<int>(i);
        }
        return -1;
    }
    uint8_t* Slot(int slot) { return map_ + size_t(width_) * size_t(height_) * 4 * size_t(slot); }
    void SetBusy(int slot, bool busy)
    {
        // The number comes from the player's message, so one outside the slots is ignored rather
        // than used as an index.
        if (slot >= 0 && slot < static_cast<int>(busy_.size()))
            busy_[static_cast<size_t>(slot)] = busy;
    }
    bool Matches(int width, int height) const { return width == width_ && height == height_; }

private:
    void Unmap()
    {
        if (map_)
            munmap(map_, mapped_);
        map_ = nullptr;
        width_ = height_ = 0;
    }
    uint8_t* map_ = nullptr;
    size_t mapped_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<bool> busy_;
};

}  // namespace

// An estimate of one worker's memory: 150 MiB plus 50 bytes a pixel. 1920x1080 gives 157286400 +
// 103680000 = 260966400 bytes. A negative pixel count is taken as 0.
int64_t PlayWorkerBytes(int64_t pixels)
{
    // Measured: about 250 MB at 1920x1080, most of it the drawing targets and Mesa's own.
    return (int64_t{150} << 20) + 50 * std::max<int64_t>(0, pixels);
}

// Half the cores, within 2 and kMaxPlayWorkers, then as many as the memory holds but at least one.
// With 600 MiB available at 1920x1080, 629145600 / 260966400 allows 2. A negative availableBytes
// sets no memory limit.
int DefaultPlayWorkers(int cores, int64_t pixels, int64_t availableBytes)
{
    if (cores <= 2)
        return 1;
    // Two raster threads a worker: a frame's serial part keeps a third one idle.
    int workers = std::clamp(cores / 2, 2, kMaxPlayWorkers);
    if (availableBytes >= 0)
        workers = static_cast<int>(
            std::clamp<int64_t>(availableBytes / PlayWorkerBytes(pixels), 1, workers));
    return workers;
}

// LUMOR_PLAY_WORKERS wins over cores and memory when it is a whole number from 1 up, and is capped
// at kMaxPlayWorkers. Values such as "0" or "2x" are passed over, and the default is worked out
// instead.
int PlayWorkerCount(int64_t pixels)
{
    if (const char* text = std::getenv("LUMOR_PLAY_WORKERS"); text && *text) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value >= 1)
            return static_cast<int>(std::min<long>(value, kMaxPlayWorkers));
    }
    return DefaultPlayWorkers(UsableCores(), pixels, AvailableMemory());
}

int PlayWorkerCount(const std::string& settings)
{
    const FrameSize size = SettingsSize(settings);
    return PlayWorkerCount(int64_t{size.width} * size.height);
}

// A worker's whole life on the channel `fd`: it takes kStart, starts its session, then handles
// messages in order until the channel closes. A session that fails to start or draw is reported
// with kFailed before the return of 1, so the player can show the reason.
int RunPlayWorker(int fd)
{
    WorkerChannel channel(fd);
    uint32_t type = 0;
    std::string payload;
    StartMessage start{};
    if (!channel.Next(type, payload) || type != kStart || !ReadStruct(payload, start) ||
        start.count < 1 || start.index < 0 || start.index >= start.count)
        return 1;
    const std::string paths = payload.substr(sizeof start);
    const size_t nul = paths.find('\0');
    if (nul == std::string::npos)
        return 1;

    RenderSession::Setup setup;
    setup.pluginPath = paths.substr(0, nul);
    setup.settingsFrom = paths.substr(nul + 1);
    setup.clockStart = start.clockStart;
    setup.size = {start.width, start.height};
    setup.readbackDepth = 1;  // each picture as soon as it is drawn
    RenderSession session;
    std::string error;
    if (!session.Start(std::move(setup), error)) {
        channel.Fail(error);
        return 1;
    }
    Slots slots;
    // Waits for the parent to give a slot back, keeping the other messages for later.
    auto waitForSlot = [&](bool all) {
        // With `all`, waits until every slot is back, as a new picture size requires; otherwise
        // one is enough. False when the channel ends first.
        while (all ? !slots.AllFree() : slots.Free() < 0) {
            if (!channel.FromSocket(type, payload))
                return false;
            int32_t slot = -1;
            if (type == kRelease && ReadStruct(payload, slot))
                slots.SetBusy(slot, false);
            else
                channel.PutAside(type, std::move(payload));
        }
        return true;
    };
    std::vector<uint8_t> rgba;
    while (channel.Next(type, payload)) {
        if (type == kRelease) {
            int32_t slot = -1;
            if (ReadStruct(payload, slot))
                slots.SetBusy(slot, false);
            continue;
        }
        if (type == kChange || type == kKeep) {
            PlayWorkers::Values values;
            size_t at = 0;
            while (at < payload.size()) {
                size_t end = payload.find('\n', at);
                if (end == std::string::npos)
                    end = payload.size();
                const std::string line = payload.substr(at, end - at);
                at = end + 1;
                // Split at the first '='; a line without one is skipped.
                const size_t equals = line.find('=');
                if (equals != std::string::npos)
                    values.emplace_back(line.substr(0, equals),
                                        std::atoi(line.c_str() + equals + 1));
            }
            if (!(type == kChange ? session.Restart(values, error) : session.Keep(values, error))) {
                channel.Fail(error);
                return 1;
            }
            continue;
        }
        InputMessage input{};
        if (type != kInput || !ReadStruct(payload, input)) {
            channel.Fail("a play worker was sent what no player sends");
            return 1;
        }
        // Each frame goes through the session, but only one in `count` is drawn: index 1 of 3
        // draws 1, 4, 7 and so on.
        const bool draw = input.frame % start.count == start.index;
        if (!session.Draw(input.frame, input.clockMs, input.spectrum, !draw, error)) {
            channel.Fail(error);
            return 1;
        }
        if (!draw)
            continue;
        // The picture is asked for now, since this worker's next drawn frame is `count` frames
        // away.
        session.Flush();
        int width = 0;
        int height = 0;
        int64_t frame = 0;
        const RenderSession::Taken taken = session.Take(rgba, width, height, frame, error);
        if (taken != RenderSession::Taken::kFrame) {
            channel.Fail(taken == RenderSession::Taken::kFailed
                             ? error
                             : RenderSession::NoPicture(input.frame));
            return 1;
        }
        if (!slots.Matches(width, height) &&
            (!waitForSlot(true) || !slots.Fit(width, height, channel, error))) {
            // An empty error means the wait ended because the player went away, which is not this
            // worker's failure.
            if (!error.empty())
                channel.Fail(error);
            return error.empty() ? 0 : 1;
        }
        if (!waitForSlot(false))
            return 0;  // the player has gone
        const int slot = slots.Free();
        // The pixels must be in the slot before kReady goes out, because the player may read them
        // as soon as it has the message.
        std::memcpy(slots.Slot(slot), rgba.data(), size_t(width) * size_t(height) * 4);
        slots.SetBusy(slot, true);
        const ReadyMessage ready{frame, slot};
        if (!channel.Send(kReady, &ready, sizeof ready))
            return 0;
    }
    return 0;  // the channel closed: the player is done with this worker
}

}  // namespace lumor
