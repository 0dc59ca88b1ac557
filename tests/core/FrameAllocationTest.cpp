// A running visualization allocates nothing per frame. Every allocation of the process
// passes through these replacements; only those made while `g_counting` is set count.
#include "support/FieldRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Set only around the code under test, so allocations by the test framework and the setup do not
// count. It is atomic because any thread of the process may allocate.
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

// Returns null on failure, which the nothrow operators pass on as it is. It must draw on the C
// allocator, since a new expression in here would call itself.
void* Allocate(size_t size, size_t alignment = 0)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // operator new must give a non-null pointer even for zero bytes, whereas malloc(0) may return
    // null, which AllocateOrThrow would report as exhausted memory.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // malloc already satisfies alignments up to max_align_t; a stricter one, such as 64 where that
    // limit is 16, goes to posix_memalign.
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0)
            p = nullptr;
    } else {
        p = std::malloc(size);
    }
    return p;
}

// Turns a null result into the exception that the ordinary forms of new must throw.
void* AllocateOrThrow(size_t size, size_t alignment = 0)
{
    void* p = Allocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(size_t size, std::align_val_t a)
{
    return AllocateOrThrow(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a)
{
    return AllocateOrThrow(size, static_cast<size_t>(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(a));
}
// Memory from malloc and from posix_memalign is both returned with free, so every form of delete
// can do the same without knowing the size or alignment.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace lumortest;

TEST(FrameAllocationTest, HundredFramesAllocateNothing)
{
    // The two profiles cover drawing with and without hardware instancing.
    for (lg::CapsProfile caps : {lg::CapsProfile::Real, lg::CapsProfile::Vs20NoInst}) {
        FieldRun run({.caps = caps});
        ASSERT_TRUE(run.started);
        Spectrum spectrum = FlatSpectrum(0);
        // First frames may still settle the driver's own caches.
        for (int frame = 0; frame < 5; ++frame)
            run.Frame(spectrum);
        // Resetting here keeps one profile's count out of the next one's result.
        g_allocations = 0;
        for (int frame = 0; frame < 100; ++frame) {
            // The spectrum shifts by 13 per frame, so band 0 reads 0, 13, 26 and so on, and no
            // frame repeats the one before it.
            for (size_t i = 0; i < spectrum.size(); ++i)
                spectrum[i] = static_cast<uint8_t>((i * 7 + frame * 13) % 256);
            lw::AdvanceClock(17);
            // Counting spans the render call alone; filling the spectrum and moving the clock stay
            // outside.
            g_counting = true;
            run.host->Render(spectrum);
            g_counting = false;
        }
        EXPECT_EQ(g_allocations.load(), 0u) << "caps profile " << static_cast<int>(caps);
    }
}
