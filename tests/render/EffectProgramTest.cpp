// The two effect programs on the real GL backend, read back and compared with the
// formulas they implement.
#include "support/RenderTestDevice.h"

#include "geometry/MakeQuad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace rendertest;

namespace {

// The field order matches kTestVertexFvf, which fixes position, normal, then texture coordinates.
// The byte offsets 0, 12 and 24 are repeated in the vertex declaration of DrawInstanced, so a
// change here must be made there as well.
struct TestVertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};
constexpr DWORD kTestVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// One element of stream 1. The declaration in DrawInstanced reads the offset at byte 0 as
// TEXCOORD1 and the colour at byte 12 as TEXCOORD2.
struct InstanceRecord {
    float offset[3];
    float color[4];
};

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXVECTOR3 Normalize(D3DXVECTOR3 v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR4 Vec4(const D3DXVECTOR3& v)
{
    return D3DXVECTOR4(v.x, v.y, v.z, 0.0f);
}

uint8_t ToByte(float value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Opens a device with an offscreen target for each test. A test loads an effect, sets its
// parameters, draws a quad between BeginTarget and EndScene, and reads the target back to compare
// bytes. Whatever the helpers create is held in members and released by TearDown.
class EffectProgramTest : public ::testing::Test {
protected:
    // The shadow maps use this size too, which lets BeginTarget clear depth with them. The tests
    // also use it to turn pixel positions into clip or texture coordinates.
    static constexpr int kWidth = 512;
    static constexpr int kHeight = 384;

    void SetUp() override
    {
        ASSERT_TRUE(gpu.Open(kWidth, kHeight));
        device = gpu.Device();
        ASSERT_TRUE(gpu.MakeTarget(kWidth, kHeight, &target, &targetSurface));
    }

    void TearDown() override
    {
        // Everything made on the device goes before gpu.Close(). Objects a test did not create are
        // still null here.
        SafeRelease(quad);
        SafeRelease(instances);
        SafeRelease(indices);
        SafeRelease(declaration);
        SafeRelease(shadowSurface);
        SafeRelease(shadowMap);
        SafeRelease(targetSurface);
        SafeRelease(target);
        for (ID3DXEffect*& effect : effects)
            SafeRelease(effect);
        // Taken after the releases, so that GL errors they cause count as well, and before the
        // device closes. The message calls front() when the check has failed, which means the list
        // is not empty.
        const std::vector<std::string> errors = lg::TakeGlErrors();
        EXPECT_TRUE(errors.empty()) << errors.front();
        gpu.Close();
    }

    // The effect is recorded for TearDown even when loading failed and the pointer is null, so
    // each caller checks the result itself.
    ID3DXEffect* Load(int id)
    {
        ID3DXEffect* effect = gpu.LoadEffect(id);
        effects.push_back(effect);
        return effect;
    }

    // A screen-filling quad at clip depth z with one normal, as mesh vertices.
    void MakeMeshQuad(float z, const D3DXVECTOR3& normal)
    {
        // Tests call this repeatedly with another depth or normal, so the previous buffer is
        // released first. The corners run bottom left, bottom right, top left, top right, the
        // order a triangle strip needs to fill the screen.
        SafeRelease(quad);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        TestVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {{corners[i][0], corners[i][1], z},
                           {normal.x, normal.y, normal.z},
                           {0, 0}};
        ASSERT_TRUE(SUCCEEDED(device->CreateVertexBuffer(sizeof vertices, 0, kTestVertexFvf,
                                                         D3DPOOL_DEFAULT, &quad, nullptr)));
        void* data = nullptr;
        ASSERT_TRUE(SUCCEEDED(quad->Lock(0, 0, &data, 0)));
        std::memcpy(data, vertices, sizeof vertices);
        quad->Unlock();
    }

    // Targets of another size than the device's have no depth buffer to clear.
    void BeginTarget(IDirect3DSurface9* surface, D3DCOLOR clear, bool withDepth = true)
    {
        // The target is cleared before the scene begins, and the caller has to end the scene. A
        // failed assertion here leaves this helper but not the test that called it.
        ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | (withDepth ? D3DCLEAR_ZBUFFER : 0),
                                clear, 1.0f, 0),
                  D3D_OK);
        device->BeginScene();
    }

    // The object program with no transforms, a white light and `shadowMap` to look up.
    static void SetPlainObjectScene(ID3DXEffect* effect, IDirect3DTexture9* shadowMap)
    {
        // With identity matrices the mesh position serves as world position, clip position and
        // light clip position at once, so a quad's z is also the depth compared with the shadow
        // map.
        const D3DXMATRIX identity = Identity();
        effect->SetMatrix("matWorld", &identity);
        effect->SetMatrix("matVP", &identity);
        effect->SetMatrix("matLightVP", &identity);
        effect->SetTexture("ShadowMap", shadowMap);
        const D3DXVECTOR4 white(1, 1, 1, 1);
        effect->SetVector("vLightColor", &white);
    }

    // A grey object lit head-on, the camera looking across it: no highlight, no fog.
    static void SetGreyHeadOnLight(ID3DXEffect* effect)
    {
        // With normal (0, 0, 1) the light term is 1 + 0.2, so the lit colour is 0.5 x 1.2 = 0.6.
        // The half vector is 45 degrees off the normal, and 0.707 to the power of 45 is about
        // 0.0000002. The camera is less than 2 units away, which leaves the fog at practically 1.
        const D3DXVECTOR4 grey(0.5f, 0.5f, 0.5f, 1);
        const D3DXVECTOR4 lightDir(0, 0, -1, 0), camDir(1, 0, 0, 0), camPos(0, 0, 0, 0);
        effect->SetVector("vColor", &grey);
        effect->SetVector("vLightDir", &lightDir);
        effect->SetVector("CamDir", &camDir);
        effect->SetVector("CamPos", &camPos);
    }

    // Pass 0 of `technique`: one plain draw of the quad.
    void DrawOneByOne(ID3DXEffect* effect, const char* technique)
    {
        DrawStrip(device, effect, technique, quad, kTestVertexFvf, sizeof(TestVertex));
    }

    // Pass 1 of `technique`: the quad as the mesh of one instance.
    void DrawInstanced(ID3DXEffect* effect, const char* technique, const InstanceRecord& record)
    {
        // The declaration, index buffer and instance buffer are made on the first instanced draw
        // and reused afterwards. The declaration stands for all three, so they must be created
        // together.
        if (!declaration) {
            const D3DVERTEXELEMENT9 elements[] = {
                {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                {1, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
                D3DDECL_END(),
            };
            ASSERT_TRUE(SUCCEEDED(device->CreateVertexDeclaration(elements, &declaration)));
            // The same two triangles, with the same winding, that the strip draws from corners 0
            // to 3, so both passes cover the target alike.
            const uint16_t list[6] = {0, 1, 2, 1, 3, 2};
            ASSERT_TRUE(SUCCEEDED(device->CreateIndexBuffer(sizeof list, 0, D3DFMT_INDEX16,
                                                            D3DPOOL_DEFAULT, &indices, nullptr)));
            void* data = nullptr;
            indices->Lock(0, 0, &data, 0);
            std::memcpy(data, list, sizeof list);
            indices->Unlock();
            ASSERT_TRUE(
                SUCCEEDED(device->CreateVertexBuffer(sizeof(InstanceRecord), 0, 0, D3DPOOL_DEFAULT,
                                                     &instances, nullptr)));
        }
        // Rewritten on each call, since the buffer holds one record and the next case brings
        // another offset or colour.
        void* data = nullptr;
        instances->Lock(0, 0, &data, 0);
        std::memcpy(data, &record, sizeof record);
        instances->Unlock();

        effect->SetTechnique(technique);
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, quad, 0, sizeof(TestVertex));
        device->SetStreamSource(1, instances, 0, sizeof(InstanceRecord));
        device->SetIndices(indices);
        // Stream 0 is the indexed mesh, drawn for one instance; stream 1 moves on by one record
        // per instance. Both settings are needed for the single record to reach all four vertices.
        device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1);
        device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(1);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        effect->EndPass();
        effect->End();
        // Stream frequencies are device state and outlast the effect pass. Left as they are, they
        // would make the next plain draw read its vertices as instanced data.
        device->SetStreamSourceFreq(0, 1);
        device->SetStreamSourceFreq(1, 1);
    }

    // The check is an EXPECT because a fatal assertion can be used only in a function that returns
    // nothing.
    Pixels ReadTarget()
    {
        Pixels pixels;
        EXPECT_TRUE(pixels.Read(targetSurface));
        return pixels;
    }

    RenderTestDevice gpu;
    // Borrowed from gpu, which closes it, so TearDown does not release it.
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* targetSurface = nullptr;
    IDirect3DTexture9* shadowMap = nullptr;  // made by the tests that read one
    IDirect3DSurface9* shadowSurface = nullptr;
    IDirect3DVertexBuffer9* quad = nullptr;
    IDirect3DVertexBuffer9* instances = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    std::vector<ID3DXEffect*> effects;
};

// --- Object program: depth encoding --------------------------------------------------

TEST_F(EffectProgramTest, ShadowPassEncodesDepthInTenthsAndRest)
{
    // The depth 0.537 should be split into red 0.5, the whole tenths, and green 0.37, the
    // remainder times ten, with blue holding the undivided 0.537. Two 8-bit channels together keep
    // finer steps than one could.
    ID3DXEffect* effect = Load(117);
    ASSERT_NE(effect, nullptr);
    const D3DXMATRIX identity = Identity();
    effect->SetMatrix("matWorld", &identity);
    effect->SetMatrix("matLightVP", &identity);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "one by one" : "instanced");
        // The instanced pass gets the depth's last part from the instance offset.
        MakeMeshQuad(pass == 0 ? 0.537f : 0.5f, D3DXVECTOR3(0, 0, 1));
        // White differs from the expected red, green and blue, so a pixel the quad missed fails
        // the checks. The first and last pixels are sampled to prove that the quad reaches the
        // corners.
        BeginTarget(targetSurface, 0xFFFFFFFFu);
        if (pass == 0)
            DrawOneByOne(effect, "Shadow");
        else
            DrawInstanced(effect, "Shadow", InstanceRecord{{0, 0, 0.037f}, {1, 1, 1, 1}});
        device->EndScene();

        const Pixels pixels = ReadTarget();
        ASSERT_EQ(pixels.width, static_cast<UINT>(kWidth));
        for (const auto& [x, y] :
             {std::pair{0u, 0u}, std::pair{256u, 192u}, std::pair{511u, 383u}}) {
            const uint8_t* p = pixels.At(x, y);
            EXPECT_NEAR(p[0], 0.5 * 255, 1.0);
            EXPECT_NEAR(p[1], 0.37 * 255, 1.0);
            EXPECT_NEAR(p[2], 0.537 * 255, 1.0);
            EXPECT_EQ(p[3], 255);
            // Puts the depth together again, with green counting a tenth as much as red. Bytes 128
            // and 94 give 0.5020 + 0.0369 = 0.5388, which is within the tolerance.
            EXPECT_NEAR(p[0] / 255.0 + p[1] / 2550.0, 0.537, 0.002);
        }
    }
}

// --- Object program: colour pass -------------------------------------------------------

struct LightCase {
    const char* name;
    D3DXVECTOR3 normal;
    D3DXVECTOR3 lightDir;
    D3DXVECTOR3 camDir;
    D3DXVECTOR3 camPos;
    D3DXVECTOR4 color;
    // Selects the pass, and with it where the colour comes from: the instance record when true,
    // the vColor parameter when false.
    bool instanced;
};

// What RenderPS computes at clip position p with a lit shadow map and identity matrices.
Color3 ExpectedLighting(const LightCase& c, const D3DXVECTOR3& p, float shadowFactor)
{
    const D3DXVECTOR3 toCam = c.camPos - p;
    // Distance is counted in thousands of units. At 1600, d is 1.6, its fourth power is 6.55, and
    // the fog factor becomes 1 - 6.55 / 20 = 0.67. Near the origin the term vanishes.
    const float d = std::sqrt(Dot(toCam, toCam)) / 1000.0f;
    const float fog = 1.0f - d * d * d * d / 20.0f;
    const D3DXVECTOR3 n = Normalize(c.normal);
    // Runs from 1.2 facing the light down to -0.8 facing away. The negative part stays, because it
    // is taken off the highlight before the result is clamped.
    const float lightTerm = Dot(n, -c.lightDir) + 0.2f;
    const D3DXVECTOR3 half = Normalize(-c.camDir - c.lightDir);
    // In the mirrored case the half vector is (0, 0, -1), so the dot product is -1, its magnitude
    // 1 and the highlight 2. Red is then (0.9 x -0.8 + 2) x 0.3 = 0.384, or byte 98.
    const float spec = std::pow(std::fabs(Dot(half, n)), 45.0f) * 2.0f;
    // The colour's fourth component dims the result here, while the alpha written to the target
    // stays full: the test expects 255 even for 0.3.
    const float scale = fog * c.color.w * shadowFactor;
    return {(c.color.x * lightTerm + spec) * scale, (c.color.y * lightTerm + spec) * scale,
            (c.color.z * lightTerm + spec) * scale};
}

TEST_F(EffectProgramTest, ColourPassLighting)
{
    ID3DXEffect* effect = Load(117);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(gpu.MakeTarget(kWidth, kHeight, &shadowMap, &shadowSurface));
    // White reads back as 1 + 0.1 = 1.1, farther than the quad's depth of 0.5, so the shadow
    // factor is 1 everywhere.
    BeginTarget(shadowSurface, 0xFFFFFFFFu);  // white: everything lit
    device->EndScene();

    SetPlainObjectScene(effect, shadowMap);

    const D3DXVECTOR3 tilted = Normalize(D3DXVECTOR3(0.3f, 0.2f, 0.9f));
    const LightCase cases[] = {
        {"facing the light",
         {0, 0, 1},
         {0, 0, -1},
         {1, 0, 0},
         {0, 0, 0},
         {0.5f, 0.25f, 0.75f, 1},
         false},
        // Diffuse below zero is not clamped; the specular power takes the magnitude.
        {"turned away, mirrored highlight",
         {0, 0, 1},
         {0, 0, 1},
         {0, 0, 1},
         {0, 0, 0},
         {0.9f, 0.5f, 0.1f, 0.3f},
         false},
        {"grazing, partial highlight",
         {0.6f, 0, 0.8f},
         Normalize({-0.3f, -0.5f, -0.2f}),
         Normalize({0.2f, -0.9f, -0.4f}),
         {0, 0, 0},
         {0.6f, 0.6f, 0.6f, 1},
         false},
        {"fog at 1600",
         {0, 0, 1},
         {0, 0, -1},
         {1, 0, 0},
         {0, 0, 1600},
         {0.8f, 0.8f, 0.8f, 1},
         false},
        {"half bright", tilted, {0, 0, -1}, {0, 1, 0}, {0, 0, 0}, {1, 0.5f, 0.25f, 0.5f}, false},
        {"instanced colour",
         {0, 0, 1},
         {0, 0, -1},
         {1, 0, 0},
         {0, 0, 0},
         {0.2f, 0.7f, 0.4f, 0.8f},
         true},
        {"instanced, turned away",
         tilted,
         {0, 0, 1},
         {0, 0, 1},
         {0, 0, 0},
         {0.05f, 0.02f, 0.01f, 1},
         true},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The normal is part of the vertices, so each case needs its own quad, while the light and
        // camera are effect parameters.
        MakeMeshQuad(0.5f, c.normal);
        const D3DXVECTOR4 lightDir = Vec4(c.lightDir), camDir = Vec4(c.camDir),
                          camPos = Vec4(c.camPos);
        effect->SetVector("vLightDir", &lightDir);
        effect->SetVector("CamDir", &camDir);
        effect->SetVector("CamPos", &camPos);
        BeginTarget(targetSurface, 0);
        if (c.instanced) {
            // The parameter colour must not leak into the instanced pass.
            const D3DXVECTOR4 decoy(1, 0, 1, 1);
            effect->SetVector("vColor", &decoy);
            DrawInstanced(effect, "Objects",
                          InstanceRecord{{0, 0, 0}, {c.color.x, c.color.y, c.color.z, c.color.w}});
        } else {
            effect->SetVector("vColor", &c.color);
            DrawOneByOne(effect, "Objects");
        }
        device->EndScene();

        const Pixels pixels = ReadTarget();
        for (const auto& [x, y] :
             {std::pair{256u, 192u}, std::pair{10u, 20u}, std::pair{500u, 370u}}) {
            // Turns the pixel's centre into the clip position the shader receives. Rows count
            // downwards but clip y points up, hence the flipped sign. Pixel (256, 192) lands at
            // about (0.002, -0.003), and z repeats the depth given to MakeMeshQuad.
            const D3DXVECTOR3 p((x + 0.5f) / kWidth * 2 - 1, 1 - (y + 0.5f) / kHeight * 2, 0.5f);
            const Color3 expected = ExpectedLighting(c, p, 1.0f);
            const uint8_t* got = pixels.At(x, y);
            EXPECT_NEAR(got[0], ToByte(expected.r), 1) << x << "," << y;
            EXPECT_NEAR(got[1], ToByte(expected.g), 1) << x << "," << y;
            EXPECT_NEAR(got[2], ToByte(expected.b), 1) << x << "," << y;
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST_F(EffectProgramTest, ShadowFactorFromStoredDepth)
{
    ID3DXEffect* effect = Load(117);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(gpu.MakeTarget(kWidth, kHeight, &shadowMap, &shadowSurface));
    // Red 0x80 and green 0x5E: a stored depth of about 0.5 + 0.037.
    BeginTarget(shadowSurface, 0xFF805E00u);
    device->EndScene();
    // Decodes the cleared bytes 128 and 94 as the shader does, giving 0.5388. Working from the
    // stored bytes and not from 0.537 matters, because the rounding error of 0.0018 is as large as
    // the ramp under test.
    const float stored = 128.0f / 255.0f + 94.0f / 2550.0f;

    SetPlainObjectScene(effect, shadowMap);
    SetGreyHeadOnLight(effect);

    struct Case {
        float depthOverStored;
        // On the ramp the factor is 1 - 0.5 x (excess - 0.001) / 0.002. An excess of 0.002 gives
        // 0.75 and one of 0.0025 gives 0.625.
        float factor;
    };
    // Lit up to 0.001 behind the stored depth, half dark from 0.003 on, linear between.
    const Case cases[] = {{-0.05f, 1.0f}, {0.001f, 1.0f}, {0.002f, 0.75f}, {0.0025f, 0.625f},
                          {0.003f, 0.5f}, {0.005f, 0.5f}, {0.3f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depthOverStored);
        // The quad's z is the depth seen from the light, so moving the quad sets the excess
        // directly. Even the largest, 0.3, leaves it at 0.84, inside the clip range.
        MakeMeshQuad(stored + c.depthOverStored, D3DXVECTOR3(0, 0, 1));
        BeginTarget(targetSurface, 0);
        DrawOneByOne(effect, "Objects");
        device->EndScene();
        const Pixels pixels = ReadTarget();
        const uint8_t* got = pixels.At(256, 192);
        // 0.5 x (1 + 0.2) x the factor, fog and highlight negligible here.
        EXPECT_NEAR(got[0], 0.6f * c.factor * 255.0f, 1.5f);
        EXPECT_NEAR(got[2], 0.6f * c.factor * 255.0f, 1.5f);
    }
}

TEST_F(EffectProgramTest, ShadowLookupFollowsLightClipSpace)
{
    ID3DXEffect* effect = Load(117);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(gpu.MakeTarget(kWidth, kHeight, &shadowMap, &shadowSurface));
    // Only the top-left quarter of the map holds something near the light.
    BeginTarget(shadowSurface, 0xFFFFFFFFu);
    // Black decodes to depth 0, so the quad at 0.5 counts as shadowed wherever its lookup falls in
    // this quarter. One dark corner out of four reveals a lookup that is flipped or has its axes
    // swapped: a flip in y would darken the bottom left.
    const D3DRECT topLeft{0, 0, kWidth / 2, kHeight / 2};
    device->Clear(1, &topLeft, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->EndScene();

    SetPlainObjectScene(effect, shadowMap);
    SetGreyHeadOnLight(effect);
    MakeMeshQuad(0.5f, D3DXVECTOR3(0, 0, 1));
    BeginTarget(targetSurface, 0);
    DrawOneByOne(effect, "Objects");
    device->EndScene();

    const Pixels pixels = ReadTarget();
    // Lit grey is 0.5 x 1.2 = 0.6, and the shadow halves it to 0.3, or about 153 and 77 as bytes.
    const float lit = 0.6f * 255.0f, dark = 0.3f * 255.0f;
    EXPECT_NEAR(pixels.At(100, 80)[0], dark, 1.5f);  // top left of the screen
    EXPECT_NEAR(pixels.At(400, 80)[0], lit, 1.5f);   // top right
    EXPECT_NEAR(pixels.At(100, 300)[0], lit, 1.5f);  // bottom left
    EXPECT_NEAR(pixels.At(400, 300)[0], lit, 1.5f);  // bottom right
}

// --- Post-processing program ------------------------------------------------------------

// A colour that changes from block to block, so that shifts and blurs show.
D3DCOLOR BlockColor(int bx, int by)
{
    // The arithmetic is unsigned so that the large products wrap in a defined way. The same block
    // gives the same colour on every run.
    const uint32_t h =
        static_cast<uint32_t>(bx) * 73856093u ^ static_cast<uint32_t>(by) * 19349663u;
    const uint32_t r = (h * 2654435761u) >> 24, g = (h * 40503u + 12345u) >> 8 & 0xFF,
                   b = static_cast<uint32_t>(bx * 37 + by * 11) & 0xFF;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Adds the inputs of the post-processing program to the base fixture: a block-patterned scene,
// three flat offset maps and a banner. SetUp paints them with clears and reads them back, DrawPost
// runs the program on the device, and Expected repeats its steps on the pixels read back, so
// rounding in the textures affects both sides alike.
class PostProgramTest : public EffectProgramTest {
protected:
    void SetUp() override
    {
        EffectProgramTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the code below would go on without a device.
        if (HasFatalFailure())
            return;
        effect = Load(116);
        ASSERT_NE(effect, nullptr);

        ASSERT_TRUE(gpu.MakeTarget(kWidth, kHeight, &scene, &sceneSurface));
        BeginTarget(sceneSurface, 0);
        // Blocks of 8 by 6 pixels divide 512x384 evenly into 64 by 64 blocks, so no part of the
        // scene stays unpainted.
        constexpr int kBlockW = 8, kBlockH = 6;
        for (int by = 0; by < kHeight / kBlockH; ++by)
            for (int bx = 0; bx < kWidth / kBlockW; ++bx) {
                const D3DRECT rect{bx * kBlockW, by * kBlockH, (bx + 1) * kBlockW,
                                   (by + 1) * kBlockH};
                device->Clear(1, &rect, D3DCLEAR_TARGET, BlockColor(bx, by), 1.0f, 0);
            }
        device->EndScene();

        // Flat offset maps: the distortion is then one shift of the whole picture.
        const D3DCOLOR mapColors[3] = {0xFFC04000u, 0xFF60A0FFu, 0xFF9070FFu};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(gpu.MakeTarget(256, 256, &maps[i], &mapSurfaces[i]));
            // The 256x256 maps differ in size from the device, so depth is left out of the clear.
            // The same holds for the banner.
            BeginTarget(mapSurfaces[i], mapColors[i], false);
            device->EndScene();
        }

        ASSERT_TRUE(gpu.MakeTarget(512, 32, &banner, &bannerSurface));
        BeginTarget(bannerSurface, 0xFF000000u, false);
        const D3DRECT patchA{200, 4, 300, 20}, patchB{400, 10, 480, 30}, line{0, 0, 512, 1};
        device->Clear(1, &patchA, D3DCLEAR_TARGET, 0xFFC89664u, 1.0f, 0);
        device->Clear(1, &patchB, D3DCLEAR_TARGET, 0xFF3CB4F0u, 1.0f, 0);
        // Outside the banner the lookup must give black. If it clamped to the edge instead, this
        // white top row would be smeared over the upper band of the picture.
        device->Clear(1, &line, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        device->EndScene();

        ASSERT_TRUE(scenePixels.Read(sceneSurface));
        ASSERT_TRUE(bannerPixels.Read(bannerSurface));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(mapPixels[i].Read(mapSurfaces[i]));
            // Stops early if a map did not take its colour, since the expected shift is computed
            // from it. Blue is left out because the distortion uses red and green.
            ASSERT_EQ(mapPixels[i].At(7, 7)[0], (mapColors[i] >> 16) & 0xFF);
            ASSERT_EQ(mapPixels[i].At(7, 7)[1], (mapColors[i] >> 8) & 0xFF);
        }

        // The textures are bound once and keep their places for every DrawPost of the test.
        // Painting a map anew later therefore needs no new binding.
        effect->SetTexture("Scene", scene);
        effect->SetTexture("NormalTex0", maps[0]);
        effect->SetTexture("NormalTex1", maps[1]);
        effect->SetTexture("NormalTex2", maps[2]);
        effect->SetTexture("Text", banner);
        // The post pass's own quad (built here without a Visualizer to lend the device).
        QuadVertex vertices[4];
        ComputeQuad(D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, -1, 0), D3DXVECTOR3(-1, 1, 0),
                    D3DXVECTOR3(1, 1, 0), vertices);
        ASSERT_TRUE(SUCCEEDED(device->CreateVertexBuffer(sizeof vertices, 0, kQuadVertexFvf,
                                                         D3DPOOL_DEFAULT, &screenQuad, nullptr)));
        void* data = nullptr;
        ASSERT_TRUE(SUCCEEDED(screenQuad->Lock(0, 0, &data, 0)));
        std::memcpy(data, vertices, sizeof vertices);
        screenQuad->Unlock();
    }

    void TearDown() override
    {
        // These objects have to go before the base TearDown, which closes the device. The effect
        // is not among them because Load has recorded it for the base class to release.
        SafeRelease(screenQuad);
        SafeRelease(sceneSurface);
        SafeRelease(scene);
        SafeRelease(bannerSurface);
        SafeRelease(banner);
        for (int i = 0; i < 3; ++i) {
            SafeRelease(mapSurfaces[i]);
            SafeRelease(maps[i]);
        }
        EffectProgramTest::TearDown();
    }

    // The target is not cleared, as the screen quad spans clip -1 to 1 in both directions and
    // overwrites every pixel. Of the vector, the first three components carry the blend amounts.
    void DrawPost(float volume, const D3DXVECTOR3& distort)
    {
        device->SetRenderTarget(0, targetSurface);
        device->BeginScene();
        effect->SetFloat("fVolume", volume);
        const D3DXVECTOR4 phases(distort.x, distort.y, distort.z, 0);
        effect->SetVector("vDistort", &phases);
        DrawStrip(device, effect, "RenderTarget", screenQuad, kQuadVertexFvf, sizeof(QuadVertex));
        device->EndScene();
    }

    // The steps of RenderPS on the CPU, from the textures as the device holds them.
    Color3 Expected(float u, float v, float volume, const D3DXVECTOR3& distort) const
    {
        // The outer bands show the banner, scaled so that u from 0.5 to 1 spans its width and v
        // from 0.75 to 0.78125 its height. Coordinates beyond that, including the whole top band,
        // fall on the border and come out black.
        if (v > 0.75f || v < 0.25f)
            return Sample(bannerPixels, (u - 0.5f) * 2, (v - 0.75f) * 2 * 16, Address::Border);
        float d[3][2];
        for (int i = 0; i < 3; ++i) {
            const Color3 m = Sample(mapPixels[i], u, v, Address::Wrap);
            // Red is the horizontal shift and green the vertical one, spread from 0..1 to -1..1.
            // The first map's red byte 192 gives 0.506 and its green byte 64 gives -0.498.
            d[i][0] = m.r * 2 - 1;
            d[i][1] = m.g * 2 - 1;
        }
        auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        // Each distort component blends one map into the next, round the ring 0, 1, 2, 0, and the
        // three blends are averaged. With 0.5 in every component the result is the plain mean of
        // the maps.
        float dist[2];
        for (int k = 0; k < 2; ++k)
            dist[k] = (lerp(d[0][k], d[1][k], distort.x) + lerp(d[1][k], d[2][k], distort.y) +
                       lerp(d[2][k], d[0][k], distort.z)) /
                      3;
        // A full shift of 1 moves the picture by 1/26 of its size, about 20 pixels across.
        // Wrapping brings the opposite edge in where the shift runs past the border.
        const float pu = u + dist[0] / 26, pv = v + dist[1] / 26;
        const Color3 c = Sample(scenePixels, pu, pv, Address::Wrap);
        Color3 sum = c;
        // The blur is horizontal and slightly lopsided, as 0.007 has no negative partner. With the
        // centre that makes 20 samples, divided by 16 below, so full blur also brightens: a flat
        // 0.4 becomes 0.5 before the lift.
        const float offsets[] = {0.0005f, -0.0005f, 0.001f,   -0.001f, 0.0015f, -0.0015f, 0.002f,
                                 -0.002f, 0.0025f,  -0.0025f, 0.003f,  -0.003f, 0.004f,   -0.004f,
                                 0.005f,  -0.005f,  0.006f,   -0.006f, 0.007f};
        for (float o : offsets) {
            const Color3 s = Sample(scenePixels, pu + o, pv, Address::Wrap);
            sum.r += s.r;
            sum.g += s.g;
            sum.b += s.b;
        }
        // Volume acts as the blend towards the blur and is clamped, so 2 must look like 1 and -1
        // like 0. MatchesTheStepsAtEveryVolume draws those values too.
        const float t = std::clamp(volume, 0.0f, 1.0f);
        return {lerp(c.r, sum.r / 16, t) + 0.04f, lerp(c.g, sum.g / 16, t) + 0.04f,
                lerp(c.b, sum.b / 16, t) + 0.04f};
    }

    ID3DXEffect* effect = nullptr;
    IDirect3DTexture9* scene = nullptr;
    IDirect3DSurface9* sceneSurface = nullptr;
    IDirect3DTexture9* maps[3] = {};
    IDirect3DSurface9* mapSurfaces[3] = {};
    IDirect3DTexture9* banner = nullptr;
    IDirect3DSurface9* bannerSurface = nullptr;
    IDirect3DVertexBuffer9* screenQuad = nullptr;
    // Copies taken in SetUp. They do not follow later changes to the textures, and Expected is
    // valid only while the two agree.
    Pixels scenePixels, bannerPixels, mapPixels[3];
};

TEST_F(PostProgramTest, MatchesTheStepsAtEveryVolume)
{
    const D3DXVECTOR3 distort(0.3f, 0.6f, 0.9f);
    for (float volume : {0.0f, 0.5f, 1.0f, 2.0f, -1.0f}) {
        SCOPED_TRACE(volume);
        DrawPost(volume, distort);
        const Pixels got = ReadTarget();
        // Only the largest difference of a picture is kept, so a wrong formula gives one message
        // with its position and not one for nearly every pixel.
        int worst = 0, worstX = 0, worstY = 0, worstChannel = 0, worstExpected = 0;
        for (UINT y = 0; y < got.height; ++y) {
            for (UINT x = 0; x < got.width; ++x) {
                // The half pixel moves to the centre of the pixel, where the device evaluates the
                // texture coordinates.
                const float u = (x + 0.5f) / kWidth, v = (y + 0.5f) / kHeight;
                const Color3 e = Expected(u, v, volume, distort);
                const uint8_t expected[3] = {ToByte(e.r), ToByte(e.g), ToByte(e.b)};
                for (int ch = 0; ch < 3; ++ch) {
                    const int diff = std::abs(got.At(x, y)[ch] - expected[ch]);
                    if (diff > worst) {
                        worst = diff;
                        worstX = static_cast<int>(x);
                        worstY = static_cast<int>(y);
                        worstChannel = ch;
                        worstExpected = expected[ch];
                    }
                }
                ASSERT_EQ(got.At(x, y)[3], 255);
            }
        }
        // Allows three steps of 255, since filtering and summing 20 samples may round differently
        // on the device than in float arithmetic here.
        EXPECT_LE(worst, 3) << "at " << worstX << "," << worstY << " channel " << worstChannel
                            << " expected " << worstExpected;
    }
}

TEST_F(PostProgramTest, BandsAndBanner)
{
    DrawPost(0.5f, D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    const Pixels got = ReadTarget();
    auto pixelAt = [&](float u, float v) {
        // The cast cuts to the pixel containing the point. For (0.75, 0.76) that is column 384 and
        // row 291, which shows banner column 257 and row 9, inside the patch that spans columns
        // 200 to 299 and rows 4 to 19.
        return got.At(static_cast<UINT>(u * kWidth), static_cast<UINT>(v * kHeight));
    };

    // (0.75, 0.76) shows banner texel (0.5, 0.32), inside patch A.
    const uint8_t* texel = pixelAt(0.75f, 0.76f);
    EXPECT_EQ(texel[0], 0xC8);
    EXPECT_EQ(texel[1], 0x96);
    EXPECT_EQ(texel[2], 0x64);

    for (UINT y = 0; y < got.height; ++y) {
        const float v = (y + 0.5f) / kHeight;
        // The banner is 1/32 of the picture high, 12 of the 384 rows, starting just below 0.75.
        const bool strip = v > 0.75f && v < 0.78125f;
        for (UINT x = 0; x < got.width; ++x) {
            const uint8_t* p = got.At(x, y);
            if (v < 0.25f || v > 0.75f) {
                // The right half of the strip shows the banner and is left out here. The left half
                // maps to negative banner columns and must be black, like the rest of the outer
                // bands.
                if (!strip || x < got.width / 2) {
                    ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                }
            } else {
                // The middle band never drops below the lift of 0.04.
                ASSERT_GE(std::min({p[0], p[1], p[2]}), 10) << x << "," << y;
            }
        }
    }
}

TEST_F(PostProgramTest, FlatGreyOffsetMapsDoNotDistort)
{
    for (int i = 0; i < 3; ++i) {
        // Repaints the maps the effect already has bound. The copies in mapPixels still hold the
        // old colours, so this test compares with the scene and does not call Expected.
        BeginTarget(mapSurfaces[i], 0xFF808080u, false);
        device->EndScene();
    }
    // Volume 0 turns the blur off, which leaves the shift and the lift as the only changes to the
    // scene. The uneven blend amounts do not matter while the three maps are equal.
    DrawPost(0.0f, D3DXVECTOR3(0.2f, 0.7f, 0.4f));
    const Pixels got = ReadTarget();
    // 128 is a hair above the middle: the shift is a tenth of a texel, so inside a block
    // the picture is the scene's own plus 0.04.
    for (UINT y = kHeight / 4 + 2; y < kHeight * 3 / 4 - 2; y += 6)
        for (UINT x = 3; x < got.width; x += 8)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(got.At(x, y)[ch], std::min(255, scenePixels.At(x, y)[ch] + 10), 1)
                    << x << "," << y;
}

}  // namespace
