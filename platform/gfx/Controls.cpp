/*
 * Closes one timed part of a frame and opens the next with the same clock readings, so consecutive
 * parts leave no gap. Between those calls it remembers which surfaces were drawn into since the
 * host's part began, so a part that samples one of them records where it read from.
 */
#include "Controls.h"

#include <time.h>

#include <chrono>

namespace lg {

Controls& Controls::Get()
{
    static Controls controls;
    return controls;
}

void Controls::EndPart(FramePart next, const void* target)
{
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const double cpuNow = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
    // openedAt is 0 until the first call, which therefore only starts the clocks.
    if (openedAt > 0.0) {
        open.ms = (now - openedAt) * 1000.0;
        open.cpuMs = (cpuNow - openedCpuAt) * 1000.0;
        parts.push_back(open);
    }
    open = {next, target, 0.0, 0, 0.0};
    openedAt = now;
    openedCpuAt = cpuNow;
    // The host's part starts the next frame.
    if (next == FramePart::Host)
        frameTargets.clear();
}

void Controls::NoteTarget(unsigned texture, const void* target)
{
    if (timing != FrameTiming::Passes)
        return;
    for (auto& [drawn, surface] : frameTargets) {
        if (drawn == texture) {
            surface = target;
            return;
        }
    }
    frameTargets.emplace_back(texture, target);
}

void Controls::NoteSampled(unsigned texture)
{
    if (timing != FrameTiming::Passes || open.part != FramePart::Target || texture == 0)
        return;
    // The part's own target is passed over; of several matches the last stays.
    for (const auto& [drawn, surface] : frameTargets) {
        if (drawn == texture && surface != open.target)
            open.read = surface;
    }
}

}  // namespace lg
