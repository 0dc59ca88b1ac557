// Device set-up and the rules around draws: creation failures, the reported shader
// model and formats per profile, refused draws, buffers, and images from resources.
#include "GfxTestSupport.h"

#include <lumor/WinHooks.h>

#include <dlfcn.h>

#include <cstring>

namespace gfxtest {
namespace {

// 16 x 16 JPEG: the upper half red, the lower half blue.
const uint8_t kTwoBandJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x10, 0x4c, 0x61, 0x76, 0x63, 0x35, 0x39, 0x2e, 0x33,
    0x37, 0x2e, 0x31, 0x30, 0x30, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x07, 0x07, 0x07, 0x06, 0x06, 0x07,
    0x07, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a,
    0x0a, 0x0c, 0x0c, 0x0b, 0x0b, 0x0e, 0x0e, 0x0e, 0x11, 0x11, 0x14, 0xff, 0xc4, 0x00, 0x4c, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x06, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x08, 0x06, 0x07, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10,
    0x00, 0x10, 0x03, 0x01, 0x12, 0x00, 0x02, 0x12, 0x00, 0x03, 0x12, 0x00, 0xff, 0xda, 0x00, 0x0c,
    0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x16, 0x20, 0x93, 0x2a, 0xdb, 0xf8,
    0xd6, 0x5e, 0x20, 0x2a, 0x15, 0x64, 0xa0, 0xd6, 0xff, 0xd9};

// The id 300 is the one the JPEG test below asks for through MAKEINTRESOURCEA; the two have to
// change together.
const lw::ResourceEntry kResources[] = {{10, 300, kTwoBandJpeg, sizeof kTwoBandJpeg}};
// The comma expression registers the table during static initialisation, before any test runs, and
// then yields true. The JPEG test asserts on this value.
const bool kRegistered = (lw::RegisterModuleResources(kResources, 1), true);

// Returns a fresh block per call because CreateDevice takes a non-const pointer. A null window is
// allowed and serves the failing case below.
D3DPRESENT_PARAMETERS WindowedParams(HWND window)
{
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 32;
    params.BackBufferHeight = 32;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.hDeviceWindow = window;
    params.Windowed = 1;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    return params;
}

// Uses no fixture, since creation itself is under test: the Direct3D object, windows and devices
// made here have to be released here too.
TEST(DeviceCreationTest, FailuresGiveACodeAndNoDevice)
{
    lg::SetSwapInterval(0);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    EXPECT_EQ(Direct3DCreate9(31), nullptr) << "another SDK version";
    HWND window = CreateTestWindow(32, 32);
    ASSERT_NE(window, nullptr);

    // The constant is above the range of a signed 32-bit integer, hence the cast; its top bit
    // makes it negative, which is what FAILED looks for.
    const HRESULT forced = static_cast<HRESULT>(0x88760868);  // device lost
    lg::SetCreateDeviceFailure(forced);
    D3DPRESENT_PARAMETERS params = WindowedParams(window);
    // Starts as a non-null pointer that is never dereferenced. Starting from null, the check below
    // could not tell whether CreateDevice had cleared it.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(&params);
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, 0, &params,
                                     &device),
              forced);
    EXPECT_EQ(device, nullptr);
    // Zero ends the forced failure; otherwise the creations below would return the same code.
    lg::SetCreateDeviceFailure(0);

    // Neither the focus window nor hDeviceWindow is given, so the device has nothing to present
    // to.
    D3DPRESENT_PARAMETERS noWindow = WindowedParams(nullptr);
    EXPECT_TRUE(FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, 0,
                                              &noWindow, &device)));
    EXPECT_EQ(device, nullptr);

    // Cleared again, creation works, and two devices may live side by side.
    IDirect3DDevice9* first = nullptr;
    IDirect3DDevice9* second = nullptr;
    HWND other = CreateTestWindow(32, 32);
    D3DPRESENT_PARAMETERS otherParams = WindowedParams(other);
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, 0, &params,
                                     &first),
              D3D_OK);
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, other, 0, &otherParams,
                                     &second),
              D3D_OK);
    EXPECT_NE(lg::RendererString(first).find("OpenGL"), std::string::npos);
    // The second device is cleared last. If its green clear landed in the first device's back
    // buffer, the bytes read below would start 0, 255 instead of 255, 0.
    for (auto [device, colour] : {std::pair{first, 0xFFFF0000u}, std::pair{second, 0xFF00FF00u}})
        device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    std::vector<uint8_t> pixels;
    UINT width = 0;
    UINT height = 0;
    IDirect3DSurface9* surface = nullptr;
    first->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    ASSERT_TRUE(lg::ReadSurface(surface, pixels, width, height));
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    // The back buffer reference goes first, so that each device's Release below can be expected to
    // return 0.
    surface->Release();
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    direct3d->Release();
    DestroyWindow(other);
    DestroyWindow(window);
    const std::vector<std::string> errors = lg::TakeGlErrors();
    // front() on an empty vector is undefined, but gtest evaluates the streamed message only when
    // the check fails, and then there is at least one entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

class DeviceSetupTest : public DeviceTest {
protected:
    void TearDown() override
    {
        // The profile is set by a free function and outlives the device, so it is reset here,
        // where it also happens after an ASSERT has left a test early.
        lg::SetCapsProfile(lg::CapsProfile::Real);
        DeviceTest::TearDown();
    }
};

// The profile is switched under a living device: GetDeviceCaps and CheckDeviceFormat have to
// follow at once, without creating the device again. Only one of the two shader model 2.0 profiles
// offers D3DFMT_INST.
TEST_F(DeviceSetupTest, ProfilesReportTheirShaderModelAndInstancingFormat)
{
    const struct {
        lg::CapsProfile profile;
        DWORD vertexShader;
        DWORD pixelShader;
        HRESULT inst;
    } cases[] = {
        {lg::CapsProfile::Real, D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), D3DERR_NOTAVAILABLE},
        {lg::CapsProfile::Vs20WithInst, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), D3D_OK},
        {lg::CapsProfile::Vs20NoInst, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0),
         D3DERR_NOTAVAILABLE},
        {lg::CapsProfile::Vs11Ps14, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), D3DERR_NOTAVAILABLE},
    };
    for (const auto& c : cases) {
        // The table has no names, so a failure is told apart by the number of its profile.
        SCOPED_TRACE(static_cast<int>(c.profile));
        lg::SetCapsProfile(c.profile);
        D3DCAPS9 caps{};
        ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
        EXPECT_EQ(caps.VertexShaderVersion, c.vertexShader);
        EXPECT_EQ(caps.PixelShaderVersion, c.pixelShader);
        EXPECT_EQ(direct3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                               0, D3DRTYPE_SURFACE, D3DFMT_INST),
                  c.inst);
    }
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(direct3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(mode.Width, 0u);
}

// D3DRS_POINTSIZE normally carries the bits of a float. A four-character code written there is the
// known Direct3D 9 switch for instancing on shader model 2.0 hardware, and it has to read back
// unchanged like any other value.
TEST_F(DeviceSetupTest, RenderStatesAreKeptAndThePointSizeSwitchRemembered)
{
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } cases[] = {
        {D3DRS_STENCILENABLE, 0},     {D3DRS_ZENABLE, D3DZB_TRUE},     {D3DRS_LIGHTING, 0},
        {D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, 0},  {D3DRS_POINTSIZE, D3DFMT_INST}};
    for (const auto& c : cases) {
        EXPECT_EQ(device_->SetRenderState(c.state, c.value), D3D_OK);
        // None of the table's values is 0xDEAD, so a getter that returns D3D_OK without writing
        // anything fails the comparison.
        DWORD value = 0xDEAD;
        EXPECT_EQ(device_->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << c.state;
    }
}

// Goes from one missing input to a complete set-up and then takes the inputs away again, so that
// each refusal has a single cause.
TEST_F(DeviceSetupTest, DrawsWithAMissingInputAreRefused)
{
    ID3DXEffect* effect = MakeEffect(kFlatEffect);
    ASSERT_NE(effect, nullptr);
    const QuadVertex triangle[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    const uint16_t indices[] = {0, 1, 2};
    IDirect3DVertexBuffer9* vertices = MakeVertices(triangle, sizeof triangle);
    IDirect3DIndexBuffer9* indexBuffer = MakeIndices(indices, 3);
    UINT passes = 0;

    // No program bound (outside a pass).
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device_->SetStreamSource(0, vertices, 0, sizeof(QuadVertex));
    device_->SetIndices(indexBuffer);
    // Vertex format, stream and indices are all set by now, which leaves the missing program as
    // the reason for the refusal.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);

    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    // Both kinds of draw succeed first, which shows that the refusals below come from what each
    // row changes.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    // The draws run while this table is being built, top to bottom, as braced initialisers are
    // evaluated in order. The state a row changes stays changed for the rows after it, so
    // reordering them can alter the results. By the numbers: two triangles need 6 vertices where
    // the buffer has 3, and starting at index 1 reads indices 1 to 3 where only 0 to 2 exist.
    const struct {
        const char* name;
        HRESULT result;
    } cases[] = {
        {"more vertices than the buffer", device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)},
        {"more indices than the buffer",
         device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1)},
        {"no primitives", device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0)},
        {"no index buffer", (device_->SetIndices(nullptr),
                             device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1))},
        {"no vertex buffer", (device_->SetStreamSource(0, nullptr, 0, 0),
                              device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1))},
        {"no declaration", (device_->SetStreamSource(0, vertices, 0, sizeof(QuadVertex)),
                            device_->SetVertexDeclaration(nullptr),
                            device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1))},
    };
    // Only compares the stored results; the device is not touched again here.
    for (const auto& c : cases)
        EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.name;
    effect->EndPass();
    effect->End();

    // A buffer released while bound is forgotten, not used.
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // The table's last row left this buffer bound to stream 0, and the vertex format it removed
    // has just been set again. The released buffer is thus the one input missing from the next
    // draw.
    vertices->Release();
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    effect->EndPass();
    effect->End();
    indexBuffer->Release();
    effect->Release();
}

TEST_F(DeviceSetupTest, LocksStayWithinTheBuffer)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer,
                                          nullptr),
              D3D_OK);
    EXPECT_EQ(buffer->GetSize(), 64u);
    void* data = nullptr;
    // Bytes 60 to 67 would pass the end at 64. The refused lock must leave the pointer null and
    // the buffer unlocked.
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    // Size 0 means up to the end, but an offset of 65 is already past it.
    EXPECT_EQ(buffer->Lock(65, 0, &data, 0), D3DERR_INVALIDCALL);
    // Also shows that the two refused locks above did not count as locks.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL) << "not locked";
    // Within range, size 0 locks the rest of the buffer, here the 48 bytes from 16 on.
    EXPECT_EQ(buffer->Lock(16, 0, &data, 0), D3D_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    buffer->Release();

    IDirect3DVertexBuffer9* empty = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &empty, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(empty, nullptr);
    IDirect3DIndexBuffer9* wide = nullptr;
    // Twelve bytes would hold three 32-bit indices, so it is the format and not the size that is
    // refused.
    EXPECT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &wide, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(DeviceSetupTest, JpegResourceBecomesAMipmappedTextureTopRowFirst)
{
    ASSERT_TRUE(kRegistered);
    IDirect3DTexture9* texture = nullptr;
    // dlopen with a null name gives the handle of the running program, which stands in for the
    // module handle that Windows code would pass.
    ASSERT_EQ(D3DXCreateTextureFromResourceA(device_,
                                             static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW)),
                                             MAKEINTRESOURCEA(300), &texture),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 16u);
    // 16, 8, 4, 2 and 1: the full chain down to a single texel.
    EXPECT_EQ(texture->GetLevelCount(), 5u);

    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawTextureFullScreen(texture);
    const Image image = ReadBackBuffer();
    // Both samples lie near the outer edges, far from the seam where the colours mix. The limits
    // are loose because JPEG is lossy and pure red need not come back as 255, 0, 0. An upside-down
    // image would swap the two and fail all four checks.
    const Rgba top = image.At(kWidth / 2, 2);
    const Rgba bottom = image.At(kWidth / 2, kHeight - 3);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 60);
    EXPECT_GT(bottom.b, 200);
    EXPECT_LT(bottom.r, 60);
    texture->Release();
}

}  // namespace
}  // namespace gfxtest
