/*
 * Opens a small window with a Direct3D device before each test and closes both afterwards, failing
 * a test that leaks device objects or leaves GL errors. In between, a test compiles an effect from
 * text, fills buffers from arrays, draws, and reads the target back as RGBA bytes to compare or to
 * save as a PNG. The helpers share the device and back buffer made at set-up. Effects and buffers
 * they return belong to the test, which has to release them before tear-down.
 */
#include "GfxTestSupport.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>

namespace gfxtest {

// MakeFlatEffect fills in matWorld but not vColor, which is left to the test. The header's extern
// declaration gives this const array external linkage; without it the name would be local to this
// file.
const char kFlatEffect[] = R"(
@param float4 vColor
@param float4x4 matWorld

@struct VS_IN
    float4 pos : POSITION
    float2 uv : TEXCOORD0
@end

@struct VS_OUT
    float4 pos : POSITION
    float2 uv : TEXCOORD0
@end

VS_OUT FlatVS(VS_IN i)
{
    VS_OUT o;
    o.pos = mul(i.pos, matWorld);
    o.uv = i.uv;
    return o;
}

float4 FlatPS(VS_OUT i)
{
    return vColor;
}

@technique Flat
    pass P0 vertex=FlatVS pixel=FlatPS
@end
)";

std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a)
               << ")";
}

Rgba Image::At(UINT x, UINT y) const
{
    // In a 64-wide image (2, 1) starts at byte (64 + 2) * 4 = 264. There is no range check, so x
    // and y have to lie inside the image.
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

namespace {

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// CRC-32 as PNG wants it. The inversions at entry and exit cancel between calls, so an earlier
// result passed as crc continues the sum over a second buffer.
uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first, as PNG needs: 0x01020304 becomes 01 02 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, while the checksum also covers the type, hence the joined
// body.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    Put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, Crc(body.data(), body.size()));
}

}  // namespace

HWND CreateTestWindow(int width, int height)
{
    // A class name can be registered once per process, while each device test opens a window.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "LumorGfxTest";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "LumorGfxTest", "gfx test", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

bool WritePng(const std::string& path, const Image& image)
{
    // Uncompressed deflate blocks: enough for looking at a test's picture.
    std::vector<uint8_t> raw;
    for (UINT y = 0; y < image.height; ++y) {
        // Each row opens with filter type 0, so a 64 by 48 image gives 48 * (1 + 256) = 12336
        // bytes.
        raw.push_back(0);
        const uint8_t* row = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
        raw.insert(raw.end(), row, row + image.width * 4);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465, the second
    // flagged as final. With no rows, the pos == 0 test still lets one empty final block through
    // and the break ends the loop.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        // Low byte first, unlike Put32, then the complement as a check: 4465 goes out as 71 11 8E
        // EE.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos),
                 raw.begin() + static_cast<long>(pos + n));
        pos += n;
        if (n == 0)
            break;
    }
    // Adler-32 over the unpacked bytes, not over z. Reducing by 65521 at each step keeps both sums
    // within 16 bits, so they fit in one word.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, image.width);
    Put32(header, image.height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

void DeviceTest::SetUp()
{
    // These settings are made without a device, so they go first, to keep an earlier test's
    // choices out of this one.
    lg::SetCapsProfile(lg::CapsProfile::Real);
    lg::SetCreateDeviceFailure(0);
    lg::SetSwapInterval(0);
    window_ = CreateTestWindow(static_cast<int>(kWidth), static_cast<int>(kHeight));
    ASSERT_NE(window_, nullptr);
    direct3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d_, nullptr);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window_;
    params.Windowed = 1;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(direct3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_),
              D3D_OK);
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_), D3D_OK);
    // The device states Lumor sets.
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Drops errors raised during set-up, so that TearDown reports what came after.
    lg::TakeGlErrors();
}

// A failed SetUp leaves later pointers null, hence the checks. The back buffer goes before the
// device because its reference counts against the device, whose Release has to return 0. GL errors
// are taken last, to include those of the destruction.
void DeviceTest::TearDown()
{
    if (backBuffer_ != nullptr)
        backBuffer_->Release();
    if (device_ != nullptr) {
        EXPECT_EQ(device_->Release(), 0u) << "the test leaked a device object";
    }
    if (direct3d_ != nullptr)
        direct3d_->Release();
    if (window_ != nullptr)
        DestroyWindow(window_);
    const std::vector<std::string> errors = lg::TakeGlErrors();
    // The message is built only when the check fails, so front() isn't called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A compile error is recorded but doesn't stop the test, so the caller has to check for null.
ID3DXEffect* DeviceTest::MakeEffect(const std::string& text)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device_, text.data(), static_cast<UINT>(text.size()),
                                        nullptr, nullptr, 0, nullptr, &effect, &errors);
    EXPECT_EQ(hr, D3D_OK) << (errors != nullptr
                                  ? static_cast<const char*>(errors->GetBufferPointer())
                                  : "");
    if (errors != nullptr)
        errors->Release();
    return effect;
}

ID3DXEffect* DeviceTest::MakeFlatEffect()
{
    ID3DXEffect* effect = MakeEffect(kFlatEffect);
    if (effect != nullptr) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        effect->SetMatrix("matWorld", &identity);
    }
    return effect;
}

void FlatEffectTest::SetUp()
{
    DeviceTest::SetUp();
    // An ASSERT in the base returns only from the base's SetUp; without this check the effect
    // would be made on a null device.
    if (HasFatalFailure())
        return;
    effect_ = MakeFlatEffect();
    ASSERT_NE(effect_, nullptr);
}

void FlatEffectTest::TearDown()
{
    if (effect_ != nullptr)
        effect_->Release();
    DeviceTest::TearDown();
}

// The format argument is 0, so the buffer holds plain bytes and the layout is given at draw time.
// That lets quads, meshes and instance data share this helper.
IDirect3DVertexBuffer9* DeviceTest::MakeVertices(const void* data, UINT bytes)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer,
                                          nullptr),
              D3D_OK);
    void* target = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &target, 0), D3D_OK);
    std::memcpy(target, data, bytes);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    return buffer;
}

IDirect3DIndexBuffer9* DeviceTest::MakeIndices(const uint16_t* data, UINT count)
{
    IDirect3DIndexBuffer9* buffer = nullptr;
    EXPECT_EQ(device_->CreateIndexBuffer(count * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    void* target = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &target, 0), D3D_OK);
    std::memcpy(target, data, count * 2);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    return buffer;
}

Image DeviceTest::Read(IDirect3DSurface9* surface)
{
    Image image;
    EXPECT_TRUE(lg::ReadSurface(surface, image.rgba, image.width, image.height));
    return image;
}

Image DeviceTest::ReadBackBuffer()
{
    return Read(backBuffer_);
}

// Draws pass 0 of the selected technique into the bound target; parameters have to be set
// beforehand. The format is three floats plus two, 20 bytes, and has to stay in step with
// QuadVertex. A failed ASSERT returns from here but not from the caller.
void DeviceTest::DrawList(ID3DXEffect* effect, IDirect3DVertexBuffer9* vertices, UINT triangles)
{
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device_->SetStreamSource(0, vertices, 0, sizeof(QuadVertex));
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
    effect->EndPass();
    effect->End();
}

void DeviceTest::DrawTextureFullScreen(IDirect3DTexture9* texture)
{
    static const char kCopyEffect[] = R"(
@texture Image
@sampler sImage Image
    MinFilter = Point
    MagFilter = Point
    MipFilter = None
    AddressU = Clamp
    AddressV = Clamp
@end
@struct V
    float4 pos : POSITION
    float2 uv : TEXCOORD0
@end
V CopyVS(V i) { return i; }
float4 CopyPS(V i) { return tex2D(sImage, i.uv); }
@technique Copy
    pass P0 vertex=CopyVS pixel=CopyPS
@end
)";
    ID3DXEffect* effect = MakeEffect(kCopyEffect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->SetTexture("Image", texture), D3D_OK);
    // Wound to pass the default culling, as the post-processing quad is.
    const QuadVertex screen[] = {{-1, 1, 0, 0, 0},  {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0},
                                 {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1},  {1, 1, 0, 1, 0}};
    IDirect3DVertexBuffer9* quad = MakeVertices(screen, sizeof screen);
    DrawList(effect, quad, 2);
    quad->Release();
    effect->Release();
}

}  // namespace gfxtest
