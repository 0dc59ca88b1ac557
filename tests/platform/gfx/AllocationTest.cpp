// Once everything is created, a frame's parameter sets, passes, draws and Present do
// not touch the heap.
#include "GfxTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts calls, not bytes, and no delete lowers it, so a block taken and freed within one frame
// still shows up. Atomic because operator new may run on any thread, the graphics driver's
// included.
std::atomic<long> allocations{0};
}  // namespace

// Every plain form is replaced, so whatever the drivers pair stays matched.
void* operator new(std::size_t size)
{
    // Relaxed order is enough: the count is only compared with itself and orders no other data.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while new has to give a
    // usable pointer even for size 0. Hence at least one byte is asked for.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwarding keeps the count at one per array, as the plain form does the adding.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // The nothrow forms report failure as null, so malloc's result goes back unchecked.
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}
// GCC takes the malloc/free pair inside the replacement itself for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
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
#pragma GCC diagnostic pop

namespace gfxtest {
namespace {

class AllocationTest : public DeviceTest {};

TEST_F(AllocationTest, FramesAllocateNothing)
{
    ID3DXEffect* effect = MakeEffect(kFlatEffect);
    ASSERT_NE(effect, nullptr);
    const QuadVertex triangle[] = {{-1, -1, 0.5f, 0, 0}, {1, -1, 0.5f, 0, 0}, {0, 1, 0.5f, 0, 0}};
    const uint16_t indices[] = {0, 1, 2};
    IDirect3DVertexBuffer9* vertices = MakeVertices(triangle, sizeof triangle);
    IDirect3DIndexBuffer9* indexBuffer = MakeIndices(indices, 3);
    lg::SetPresentCapture(true);
    lg::SetReadback(2);
    std::vector<uint8_t> frame;
    std::vector<uint8_t> readback;
    UINT width = 0;
    UINT height = 0;
    uint64_t index = 0;

    // The two pixel vectors live outside the lambda, so the same storage is offered in each frame;
    // vectors made in here would start empty and have to allocate every time.
    auto runFrame = [&](int i) {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        // The matrix and colour differ from the frame before, so each frame really sets new
        // parameter values.
        world._41 = 0.01f * static_cast<float>(i);
        const D3DXVECTOR4 colour(0.5f, 0.25f, static_cast<float>(i % 2), 1.0f);
        device_->BeginScene();
        device_->SetRenderTarget(0, backBuffer_);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        effect->SetTechnique("Flat");
        effect->SetMatrix("matWorld", &world);
        effect->SetVector("vColor", &colour);
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device_->SetStreamSource(0, vertices, 0, sizeof(QuadVertex));
        device_->SetIndices(indexBuffer);
        void* data = nullptr;
        vertices->Lock(0, 0, &data, 0);
        vertices->Unlock();
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
        effect->CommitChanges();
        device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        effect->EndPass();
        effect->End();
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        lg::TakePresentedFrame(frame, width, height);
        lg::TakeReadbackFrame(readback, width, height, index);
    };
    runFrame(0);  // first uses may size the capture buffers and the ring
    runFrame(1);
    // Taken after two frames, which is what a readback ring of 2 needs before its first frame
    // comes out.
    const long before = allocations.load();
    // Without this check the test would also pass if the replaced operators were never called, as
    // 0 - 0 is 0.
    ASSERT_GT(before, 0) << "the counter sees the allocations of set-up";
    for (int i = 2; i <= 100; ++i)
        runFrame(i);
    lg::FlushReadback();
    lg::TakeReadbackFrame(readback, width, height, index);
    // Covers frames 2 to 100 along with the flush and the last take.
    EXPECT_EQ(allocations.load() - before, 0);
    // Frames 0 to 100 were presented. With a ring of 2, the take after frame 100 hands out 99, and
    // the flush then frees 100.
    EXPECT_EQ(index, 100u) << "the readback ring ran";

    // These switches take no device, so they are put back here rather than left on for later
    // tests.
    lg::SetReadback(0);
    lg::SetPresentCapture(false);
    indexBuffer->Release();
    vertices->Release();
    effect->Release();
}

}  // namespace
}  // namespace gfxtest
