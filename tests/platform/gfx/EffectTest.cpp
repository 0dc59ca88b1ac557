// Effects: parameters reach the program with Direct3D's matrix convention, samplers
// keep their states, names are checked, and errors say where they are.
#include "GfxTestSupport.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace gfxtest {
namespace {

// Draws a full-screen quad through a matrix, scaling a colour by a float, and samples
// a texture through a border sampler over u, v in -0.5..1.5.
const char kParamEffect[] = R"(
@param float fScale
@param float3 vTint
@param float4x4 matTransform
@texture Source

@sampler sSource Source
    MinFilter = Point
    MagFilter = Point
    MipFilter = None
    AddressU = Border
    AddressV = Border
    BorderColor = 0xFF0000FF
@end

@struct VS_IN
    float4 pos : POSITION
    float2 uv : TEXCOORD0
@end

VS_IN TransformVS(VS_IN i)
{
    VS_IN o;
    o.pos = mul(i.pos, matTransform);
    o.uv = i.uv * 2.0 - 0.5;
    return o;
}

float4 TintPS(VS_IN i)
{
    float4 s = tex2D(sSource, i.uv);
    return float4(saturate(s.rgb * vTint * fScale), 1.0);
}

@technique Tint
    pass P0 vertex=TransformVS pixel=TintPS
@end
)";

// Adds nothing to the base; the name groups the tests. GoogleTest builds a new fixture for each
// one, so no effect or texture carries over.
class EffectTest : public DeviceTest {};

// Draws one quad twice. The 1 in the matrix's fourth row gives x' = x + w; with rows and columns
// swapped it would go into w instead and the covered area would change. The second draw uses a
// neutral scale and tint, so the sampler's own output can be compared.
TEST_F(EffectTest, ParametersAndBorderSamplerGiveTheExpectedPixels)
{
    ID3DXEffect* effect = MakeEffect(kParamEffect);
    ASSERT_NE(effect, nullptr);

    // A source texture cleared to grey 0x80.
    IDirect3DTexture9* source = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device_, 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                D3DPOOL_DEFAULT, &source),
              D3D_OK);
    IDirect3DSurface9* sourceSurface = nullptr;
    source->GetSurfaceLevel(0, &sourceSurface);
    // Clearing through the render target fills the texture without a lock. The back buffer has to
    // be bound again before the quad is drawn, or the quad would land in its own source texture.
    device_->SetRenderTarget(0, sourceSurface);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    device_->SetRenderTarget(0, backBuffer_);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

    // Row-vector translation: x moves right by 1 (half the screen), in the fourth row.
    D3DXMATRIX transform;
    D3DXMatrixIdentity(&transform);
    transform._41 = 1.0f;
    const D3DXVECTOR4 tint(1.0f, 0.5f, 0.0f, 7.0f);  // the fourth component is dropped
    EXPECT_EQ(effect->SetFloat("fScale", 1.5f), D3D_OK);
    EXPECT_EQ(effect->SetVector("vTint", &tint), D3D_OK);
    EXPECT_EQ(effect->SetMatrix("matTransform", &transform), D3D_OK);
    EXPECT_EQ(effect->SetTexture("Source", source), D3D_OK);
    EXPECT_EQ(effect->SetTechnique("Tint"), D3D_OK);

    // Counter-clockwise on screen, so the device's clockwise culling keeps it.
    const QuadVertex screen[] = {{-1, 1, 0, 0, 0},  {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0},
                                 {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1},  {1, 1, 0, 1, 0}};
    IDirect3DVertexBuffer9* quad = MakeVertices(screen, sizeof screen);
    DrawList(effect, quad, 2);
    const Image image = ReadBackBuffer();
    if (const char* dir = std::getenv("LUMOR_TEST_PNG_DIR"))
        WritePng(std::string(dir) + "/effect-parameters.png", image);

    // The left half is uncovered; the right half shows the quad's left half (u -0.5..0.5).
    const uint8_t grey = 0x80;
    // The texel is 128, so red is 128 * 1.5 = 192 and green 128 * 0.5 * 1.5 = 96.
    const Rgba inside{static_cast<uint8_t>(std::lround(grey * 1.5)),
                      static_cast<uint8_t>(std::lround(grey * 0.5 * 1.5)), 0, 255};
    EXPECT_EQ(image.At(kWidth / 4, kHeight / 2), (Rgba{0, 0, 0, 255}));
    // u < 0 reads the border colour (blue), which the tint's zero blue removes: black.
    EXPECT_EQ(image.At(kWidth / 2 + 4, kHeight / 2), (Rgba{0, 0, 0, 255}));
    // Column 56 is at about x = 0.77 on screen, -0.23 before the shift. The incoming u is then
    // 0.38, and TransformVS makes it 0.27, inside the texture.
    const Rgba centre = image.At(kWidth * 7 / 8, kHeight / 2);
    // One step of slack allows for rounding in the scaled channels. Blue is multiplied by zero and
    // has to be exact.
    EXPECT_NEAR(centre.r, inside.r, 1);
    EXPECT_NEAR(centre.g, inside.g, 1);
    EXPECT_EQ(centre.b, 0);

    // The border's colour itself, untinted.
    const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
    // Only these two parameters change; the effect still holds the matrix, texture and technique
    // given earlier.
    effect->SetFloat("fScale", 1.0f);
    effect->SetVector("vTint", &white);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawList(effect, quad, 2);
    const Image plain = ReadBackBuffer();
    // Column 36 gets a u of about -0.36, left of the texture. The border state is read as ARGB, so
    // 0xFF0000FF arrives as opaque blue.
    EXPECT_EQ(plain.At(kWidth / 2 + 4, kHeight / 2), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(plain.At(kWidth * 7 / 8, kHeight / 2), (Rgba{grey, grey, grey, 255}));

    // TearDown expects the device's reference count to reach zero, so what the test made is
    // released first.
    quad->Release();
    sourceSurface->Release();
    source->Release();
    effect->Release();
}

// Values no 8-bit channel holds: fractions, negatives and past one.
const char kFloatTargetEffect[] = R"(
@texture Stored
@sampler sStored Stored
    MinFilter = Point
    MagFilter = Point
    MipFilter = None
@end

@struct VS_IN
    float4 pos : POSITION
    float2 uv : TEXCOORD0
@end

VS_IN PlainVS(VS_IN i)
{
    return i;
}

float4 Values(float2 uv)
{
    return float4(uv.x / 3.0 - 0.7, uv.y * 300.25, -uv.x * uv.y, 1.0 / (uv.x + 0.01));
}

float4 StorePS(VS_IN i)
{
    return Values(i.uv);
}

// White where the texel at the pixel's own place holds every bit of what was stored.
float4 CheckPS(VS_IN i)
{
    return all(equal(tex2D(sStored, i.uv), Values(i.uv))) ? float4(1.0) : float4(1.0, 0.0, 0.0, 1.0);
}

@technique Store
    pass P0 vertex=PlainVS pixel=StorePS
@end

@technique Check
    pass P0 vertex=PlainVS pixel=CheckPS
@end
)";

// Stores computed values in a float texture, then computes them again in the shader and compares.
// At uv near 0.5, 0.5 they are about -0.53, 150, -0.25 and 1.96, which an 8-bit target would round
// or clamp. Bit equality needs the same uv for a pixel in both passes, so they share one quad.
TEST_F(EffectTest, AFloatTargetKeepsEveryBitOfWhatIsDrawn)
{
    EXPECT_EQ(direct3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                           D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                           D3DFMT_A32B32G32R32F),
              D3D_OK);
    ID3DXEffect* effect = MakeEffect(kFloatTargetEffect);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9* stored = nullptr;
    // As large as the back buffer, so in the second draw each pixel's uv falls on the texel that
    // the same pixel wrote.
    ASSERT_EQ(D3DXCreateTexture(device_, kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET,
                                D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &stored),
              D3D_OK);
    // D3DXCreateTexture may settle for another supported format and still succeed, so the format
    // is read back.
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(stored->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A32B32G32R32F);
    IDirect3DSurface9* storedSurface = nullptr;
    ASSERT_EQ(stored->GetSurfaceLevel(0, &storedSurface), D3D_OK);

    const QuadVertex screen[] = {{-1, 1, 0, 0, 0},  {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0},
                                 {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1},  {1, 1, 0, 1, 0}};
    IDirect3DVertexBuffer9* quad = MakeVertices(screen, sizeof screen);
    device_->SetRenderTarget(0, storedSurface);
    effect->SetTechnique("Store");
    DrawList(effect, quad, 2);
    // The texture has to stop being the render target before Check samples it; reading a surface
    // while drawing to it is undefined.
    device_->SetRenderTarget(0, backBuffer_);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    effect->SetTexture("Stored", stored);
    effect->SetTechnique("Check");
    DrawList(effect, quad, 2);
    const Image image = ReadBackBuffer();
    // ASSERT leaves the test at the first wrong pixel, so a failure prints one position and not up
    // to 3072.
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            ASSERT_EQ(image.At(x, y), (Rgba{255, 255, 255, 255})) << x << ", " << y;

    quad->Release();
    storedSurface->Release();
    stored->Release();
    effect->Release();
}

// A setter has to refuse a name that exists but is of another kind, just as it refuses one the
// effect lacks.
TEST_F(EffectTest, UnknownOrMistypedNamesAreRefused)
{
    ID3DXEffect* effect = MakeEffect(kParamEffect);
    ASSERT_NE(effect, nullptr);
    const D3DXVECTOR4 v(1, 2, 3, 4);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // The calls run while the array is being initialised, top to bottom; the loop below only
    // compares their stored results.
    const struct {
        const char* name;
        HRESULT result;
    } cases[] = {
        {"unknown float", effect->SetFloat("fMissing", 1.0f)},
        {"unknown vector", effect->SetVector("vMissing", &v)},
        {"unknown matrix", effect->SetMatrix("matMissing", &m)},
        {"unknown texture", effect->SetTexture("Missing", nullptr)},
        {"unknown technique", effect->SetTechnique("Missing")},
        {"matrix set as float", effect->SetFloat("matTransform", 1.0f)},
        {"vector set as matrix", effect->SetMatrix("vTint", &m)},
        {"sampler set as texture", effect->SetTexture("sSource", nullptr)},
        {"texture set as float", effect->SetFloat("Source", 1.0f)},
        {"null name", effect->SetFloat(nullptr, 1.0f)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.name;

    UINT passes = 0;
    EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL) << "a pass outside Begin";
    // No technique has been selected successfully so far, yet Begin has to work with the effect's
    // only one, Tint, and report its single pass.
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    // Passes count from 0, so 1 is already past the end. The refused call opens no pass, and End
    // follows without an EndPass.
    EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL) << "a pass beyond the technique";
    EXPECT_EQ(effect->End(), D3D_OK);
    effect->Release();
}

// Compiles text that is expected to fail and, unlike MakeEffect, records no test failure. An
// effect or error buffer that was created is released here, so the caller owns nothing. The log is
// overwritten on each call and is empty when there was no error buffer.
HRESULT Compile(IDirect3DDevice9* device, const std::string& text, std::string& log)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()),
                                        nullptr, nullptr, 0, nullptr, &effect, &errors);
    log = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors != nullptr)
        errors->Release();
    if (effect != nullptr)
        effect->Release();
    return hr;
}

// Line numbers have to be those of the effect text, counting the @ lines too. The first text fails
// inside a shader body; the table after it covers directives, blocks and passes.
TEST_F(EffectTest, ErrorsCarryTheLogWithEffectLineNumbers)
{
    // Line 12 uses a name nobody declared.
    const std::string broken = "@struct V\n"                     // 1
                               "    float4 pos : POSITION\n"     // 2
                               "@end\n"                          // 3
                               "\n"                              // 4
                               "V PassVS(V i)\n"                 // 5
                               "{\n"                             // 6
                               "    return i;\n"                 // 7
                               "}\n"                             // 8
                               "\n"                              // 9
                               "float4 BrokenPS(V i)\n"          // 10
                               "{\n"                             // 11
                               "    return undeclaredColour;\n"  // 12
                               "}\n"                             // 13
                               "@technique T\n"                  // 14
                               "    pass P0 vertex=PassVS pixel=BrokenPS\n"
                               "@end\n";
    std::string log;
    EXPECT_EQ(Compile(device_, broken, log), D3DXERR_INVALIDDATA);
    EXPECT_NE(log.find("BrokenPS"), std::string::npos) << log;
    EXPECT_NE(log.find("undeclaredColour"), std::string::npos) << log;
    // The colon and parenthesis pin the number: ":112(" or ":120(" would not match.
    EXPECT_NE(log.find(":12("), std::string::npos) << log;

    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } formatErrors[] = {
        {"unknown directive", "@paramz float f\n", "effect(1): unknown directive"},
        {"unknown parameter type", "\n@param double d\n", "effect(2):"},
        {"block left open", "@technique T\n    pass P vertex=A pixel=B\n",
         "effect(1): block not closed"},
        {"sampler of no texture", "@sampler s Nothing\n@end\n", "effect(1):"},
        {"bad sampler state", "@texture T\n@sampler s T\n    AddressU = Sideways\n@end\n",
         "effect(3):"},
        {"no technique", "float4 f() { return float4(0.0); }\n", "no technique"},
        {"missing function",
         "@struct V\n    float4 p : POSITION\n@end\n@technique T\n    pass P vertex=Nowhere pixel=Nope\n@end\n",
         "effect(5): pass P: no vertex function"},
        {"pixel reads what the vertex stage does not write",
         "@struct V\n    float4 p : POSITION\n@end\n@struct W\n    float4 p : POSITION\n    float2 t : TEXCOORD3\n@end\n"
         "V VS(V i) { return i; }\nfloat4 PS(W i) { return float4(i.t, 0.0, 1.0); }\n"
         "@technique T\n    pass P vertex=VS pixel=PS\n@end\n",
         "reads TEXCOORD3"},
    };
    for (const auto& c : formatErrors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compile(device_, c.text, log), D3DXERR_INVALIDDATA);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    }
}

// The null module means the running executable, and the test relies on it having no resource 999.
// The out pointers start null and have to stay null, so a failed load leaves no object to release.
TEST_F(EffectTest, MissingResourcesAreFailures)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_TRUE(
        FAILED(D3DXCreateEffectFromResourceA(device_, nullptr, MAKEINTRESOURCEA(999), nullptr,
                                             nullptr, 0, nullptr, &effect, &errors)));
    EXPECT_EQ(effect, nullptr);
    if (errors != nullptr)
        errors->Release();
    IDirect3DTexture9* texture = nullptr;
    EXPECT_TRUE(
        FAILED(D3DXCreateTextureFromResourceA(device_, nullptr, MAKEINTRESOURCEA(999), &texture)));
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// Reads the whole file under LUMOR_SOURCE_DIR. One that can't be opened yields an empty string,
// which the caller has to check for.
std::string ReadSource(const char* relative)
{
    std::ifstream file(std::string(LUMOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The plug-in's two programs go through this compiler; they must build, and their
// techniques must have the passes the drawing code asks for.
TEST_F(EffectTest, ThePluginProgramsCompile)
{
    // Each row compiles its file again, so it starts with a new effect and not with the technique
    // chosen by the row before. The counts have to follow the .fx files: BeginPass takes an index
    // and refuses one beyond the technique.
    const struct {
        const char* file;
        const char* technique;
        UINT passes;
    } cases[] = {{"resources/Objects.fx", "Objects", 2},
                 {"resources/Objects.fx", "Shadow", 2},
                 {"resources/PostProcess.fx", "RenderTarget", 1},
                 {"resources/PostProcess.fx", "Bands", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.technique);
        const std::string text = ReadSource(c.file);
        // Without this check an unreadable path would show up as a compile error of empty text.
        ASSERT_FALSE(text.empty());
        ID3DXEffect* effect = MakeEffect(text);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->SetTechnique(c.technique), D3D_OK);
        UINT passes = 0;
        // Begin is called for its pass count alone; no pass is begun and nothing is drawn.
        EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, c.passes);
        effect->End();
        effect->Release();
    }
}

}  // namespace
}  // namespace gfxtest
