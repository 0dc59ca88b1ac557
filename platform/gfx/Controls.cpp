/*
 * Holds the one process-wide set of switches and cuts frame time into consecutive parts, a new one
 * opening at the instant the last one ends.
 */
#include "Controls.h"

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
    if (openedAt > 0.0) {
        open.ms = (now - openedAt) * 1000.0;
        parts.push_back(open);
    }
    open = {next, target, 0.0, 0};
    openedAt = now;
}

}  // namespace lg
