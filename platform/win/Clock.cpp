// timeGetTime and the hand-driven clock of offline renders.
#include <lumor/WinHooks.h>

#include <atomic>
#include <chrono>

namespace {

std::atomic<bool> manual{false};
std::atomic<uint32_t> manualMs{0};

}  // namespace

namespace lw {

void UseManualClock(uint32_t startMs)
{
    manualMs = startMs;
    manual = true;
}

void UseRealClock()
{
    manual = false;
}

bool IsManualClock()
{
    return manual;
}

void SetClock(uint32_t ms)
{
    manualMs = ms;
}

void AdvanceClock(uint32_t ms)
{
    manualMs.fetch_add(ms);  // unsigned: wraps at 2^32 like the real counter
}

}  // namespace lw

DWORD timeGetTime()
{
    if (manual)
        return manualMs;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<DWORD>(static_cast<uint64_t>(ms));
}
