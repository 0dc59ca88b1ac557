// The object field through whole host frames: positions, colours, ordering, and the
// pictures the two draw paths make.
#include "support/FieldRun.h"

#include "field/SpectrumHistory.h"
#include "render/Camera.h"
#include "render/PostProcess.h"
#include "render/ShadowLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace lumortest;

namespace {

// Drives the object field through host frames and checks the instance records, the instance buffer
// and the pixels that come out. The record tests compare the mesh with ObjectField's own functions
// and the spectrum history. The picture tests copy a surface into a Picture, which outlives the
// run, and compare brightness. BackBuffer() and Scene() read through the global visualizer, so
// they must be called while a run is alive.
struct Picture {
    std::vector<uint8_t> rgba;
    UINT width = 0, height = 0;

    // The weights add up to 1000, so the result stays within 0 to 255. The coordinates are not
    // checked: callers must keep them inside the picture.
    int Luma(int x, int y) const
    {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
    }
    size_t Lit(int threshold = 8) const
    {
        size_t lit = 0;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                lit += Luma(x, y) > threshold;
        return lit;
    }
};

// Uses EXPECT because gtest's ASSERT macros cannot return from a function that has a result.
Picture BackBuffer()
{
    Picture picture;
    EXPECT_TRUE(lg::ReadSurface(TheVisualizer()->GetDeviceContext()->GetBackBuffer(), picture.rgba,
                                picture.width, picture.height));
    return picture;
}

Picture Scene()
{
    Picture picture;
    EXPECT_TRUE(lg::ReadSurface(TheVisualizer()->GetPostProcessForTest()->GetSceneSurface(),
                                picture.rgba, picture.width, picture.height));
    return picture;
}

// A spectrum that rises from the low bands to the high ones, like loud music.
Spectrum Loud()
{
    Spectrum s;
    // The added part stays below 135, so levels run from 120 to at most 254 and never wrap in a
    // byte.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(120 + (i * 135) / s.size());
    return s;
}

}  // namespace

TEST(FieldFrameTest, PositionsFollowTheHistory)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    // Two frames raise rows 0 and 1 only, which is why object 61 is expected above zero and row 2
    // still at zero.
    run.Frame(FlatSpectrum(100));
    run.Frame(FlatSpectrum(100));
    const SpectrumHistory* history = run.Vis()->GetSpectrumHistory();
    // The history has advanced since the field's update: the rows it used are one older.
    const InstancedMesh* mesh = run.Mesh();
    // Stops at row 58, so the ages read are 1 to 59.
    for (int32_t a = 0; a + 1 < 60; ++a) {
        const float* levels = history->GetRowByAge(a + 1);
        for (int32_t b = 0; b < 60; ++b) {
            const InstanceRecord* record = mesh->GetInstance(a * 60 + b);
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->x, ObjectField::BandX(b, 60));
            ASSERT_EQ(record->y, ObjectField::RowY(a, 60));
            // The same level lifts higher bands further: band 0 rises by 50 * 0.2 = 10 times its
            // level, band 50 by 20 times.
            ASSERT_FLOAT_EQ(record->z, (b + 50) * levels[b] * 0.2f) << a << "," << b;
        }
    }
    // Records are stored row by row, so 61 = 1 * 60 + 1 is band 1 of row 1.
    const InstanceRecord* object61 = mesh->GetInstance(61);
    EXPECT_NEAR(object61->x, -1111.6667f, 1e-3f);
    EXPECT_NEAR(object61->y, -1111.6667f, 1e-3f);
    EXPECT_GT(object61->z, 0.0f);
    EXPECT_EQ(mesh->GetInstance(2 * 60)->z, 0.0f);  // a row from before the music
}

TEST(FieldFrameTest, ColoursComeFromThePatternAndStay)
{
    // Unequal counts make a mix-up of bands and rows show.
    FieldRun run({.bands = 40, .rows = 30});
    ASSERT_TRUE(run.started);
    const int32_t pattern = run.Field()->GetColorPattern();
    ASSERT_GE(pattern, 0);
    ASSERT_LT(pattern, 5);
    // The first pass checks the colours as built, before any loud frame; the later ones check that
    // moving objects keep them.
    for (int frame = 0; frame < 3; ++frame) {
        for (int32_t a = 0; a < 30; ++a)
            for (int32_t b = 0; b < 40; ++b) {
                const InstanceRecord* r = run.Mesh()->GetInstance(a * 40 + b);
                const D3DXVECTOR3 rgb = ObjectField::PatternColor(pattern, b, 40, a, 30);
                ASSERT_EQ(r->r, rgb.x);
                ASSERT_EQ(r->g, rgb.y);
                ASSERT_EQ(r->b, rgb.z);
                ASSERT_EQ(r->a, ObjectField::Brightness(a, 30));
            }
        run.Frame(Loud());
    }
}

TEST(FieldFrameTest, PatternIsDrawnFromTheClockAtEveryBuild)
{
    for (uint32_t clock : {1000u, 123457u}) {
        lw::UseManualClock(clock);
        srand(clock);
        // Worked out before Init, from the same seed and the first number drawn, so start-up must
        // seed and draw in the same way to match.
        const int expected = rand() % 5;
        ScriptedHost host;
        ASSERT_EQ(host.Init(), 0);
        ASSERT_NE(TheVisualizer(), nullptr);
        // The clock has not moved during start-up, so the seed was exactly `clock`.
        EXPECT_EQ(TheVisualizer()->GetObjectField()->GetColorPattern(), expected) << clock;
        host.Quit();
        lw::UseRealClock();
    }
}

TEST(FieldFrameTest, InstanceBufferOrderFollowsTheCamera)
{
    FieldRun run;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.Instancing());
    for (int frame = 0; frame < 4; ++frame) {
        const Camera* camera = run.Vis()->GetCamera();
        // Taken before the frame runs, because the buffer is expected to follow the camera as it
        // stood then.
        const bool reverse = ObjectField::IsReversed(camera->GetEye(), camera->GetTarget());
        run.Frame(Loud());
        const std::vector<InstanceRecord> slots =
            ReadBuffer<InstanceRecord>(run.Mesh()->GetInstanceBuffer());
        ASSERT_EQ(slots.size(), 3600u);
        // A reversed buffer starts with the last record, 60 * 60 - 1 = 3599. The mesh's own
        // records keep their order either way.
        const size_t first = reverse ? 3599 : 0;
        EXPECT_EQ(std::memcmp(&slots[0], run.Mesh()->GetInstance(first), sizeof(InstanceRecord)), 0)
            << "frame " << frame << ", reverse " << reverse;
    }
}

// The two draw paths give the same picture.
TEST(FieldFrameTest, InstancedAndOneByOneDrawTheSamePicture)
{
    Picture pictures[2];
    const lg::CapsProfile profiles[2] = {lg::CapsProfile::Real, lg::CapsProfile::Vs20NoInst};
    for (int i = 0; i < 2; ++i) {
        FieldRun run({.objType = 3, .bands = 30, .rows = 30, .caps = profiles[i]});
        ASSERT_TRUE(run.started);
        // Makes sure the two profiles really take different draw paths; otherwise the comparison
        // would prove nothing.
        ASSERT_EQ(run.Instancing(), i == 0);
        for (int frame = 0; frame < 5; ++frame)
            run.Frame(Loud());
        pictures[i] = BackBuffer();
        EXPECT_TRUE(lg::TakeGlErrors().empty());
    }
    ASSERT_EQ(pictures[0].rgba.size(), pictures[1].rgba.size());
    // Two black pictures would also match, so more than a twentieth of the pixels must be lit.
    ASSERT_GT(pictures[0].Lit(), pictures[0].width * pictures[0].height / 20) << "nothing drawn";
    size_t differing = 0;
    // Counts bytes, not pixels: a channel may be off by 2, and at most one byte in a thousand by
    // more.
    for (size_t k = 0; k < pictures[0].rgba.size(); ++k)
        differing += std::abs(pictures[0].rgba[k] - pictures[1].rgba[k]) > 2;
    EXPECT_LE(differing, pictures[0].rgba.size() / 1000);
}

TEST(FieldFrameTest, SilenceLiesFlatAndMusicRaisesTheObjects)
{
    // The camera ignores the music here, so both runs see the field from the same place.
    const FieldSettings settings{.camFollowMusic = 0};
    Picture silent, loud;
    {
        FieldRun run(settings);
        ASSERT_TRUE(run.started);
        for (int frame = 0; frame < 40; ++frame)
            run.Frame(FlatSpectrum(0));
        for (size_t i = 0; i < 3600; ++i)
            ASSERT_EQ(run.Mesh()->GetInstance(i)->z, 0.0f);
        silent = Scene();
    }
    {
        FieldRun run(settings);
        ASSERT_TRUE(run.started);
        // As many frames as the silent run, so both scenes are taken at the same point.
        for (int frame = 0; frame < 40; ++frame)
            run.Frame(Loud());
        loud = Scene();
    }
    // Risen objects reach up above the flat field's horizon. Of the scene, only the rows
    // the post pass reads are drawn, and the rest holds nothing to count.
    const RowSpan drawn = PostProcess::SceneRows(static_cast<int32_t>(silent.height));
    // Returns the picture's height when nothing is lit, which then fails the upper limit on the
    // horizon instead of passing as a low one.
    auto firstLitRow = [&](const Picture& p) {
        for (UINT y = static_cast<UINT>(drawn.top); y < p.height; ++y)
            for (UINT x = 0; x < p.width; ++x)
                if (p.Luma(x, y) > 8)
                    return y;
        return p.height;
    };
    const UINT horizon = firstLitRow(silent);
    EXPECT_GT(horizon, silent.height / 3);
    EXPECT_LT(horizon, silent.height * 2 / 3) << "the flat field is missing";
    // Rows count downwards, so higher means smaller. With a height of 600 and a horizon at 300,
    // the loud field must start above row 240.
    EXPECT_LT(firstLitRow(loud) + silent.height / 10, horizon);
}

// A raised object shades the spot on the field below it along the light.
TEST(FieldFrameTest, ARaisedObjectCastsAShadow)
{
    FieldRun run({.objType = 6});
    ASSERT_TRUE(run.started);
    // Lays all objects flat, so the one raised later is the only caster standing out.
    run.Frame(FlatSpectrum(0));

    const ShadowLight* light = run.Vis()->GetShadowLight();
    const D3DXVECTOR3 d = light->GetDirection();
    const float cx = 2300.0f / 120 - 3;
    const int32_t casterBand = 40, casterRow = 45;
    const float casterZ = 300.0f;
    // Where the light through the caster's centre meets the tops of the flat boxes.
    const float t = (cx - casterZ) / d.z;
    const D3DXVECTOR3 spot(ObjectField::BandX(casterBand, 60) + t * d.x,
                           ObjectField::RowY(casterRow, 60) + t * d.y, cx);

    Camera* camera = run.Vis()->GetCamera();
    // Must come before the view-projection is read, since the spot's pixel is worked out for this
    // view.
    camera->SetView(spot + D3DXVECTOR3(0, -300, 700), spot, {0, 0, 1});
    const D3DXMATRIX& vp = camera->GetViewProjection();
    // Projects the spot by hand as a row vector times the matrix; dividing by cw gives device
    // coordinates from -1 to 1.
    const float cw = spot.x * vp._14 + spot.y * vp._24 + spot.z * vp._34 + vp._44;
    const float nx = (spot.x * vp._11 + spot.y * vp._21 + spot.z * vp._31 + vp._41) / cw;
    const float ny = (spot.x * vp._12 + spot.y * vp._22 + spot.z * vp._32 + vp._42) / cw;

    // Renders directly rather than through a whole frame, whose field update would set the heights
    // from the history again. The changed record reaches the draw only once the instance buffer is
    // refilled.
    auto render = [&](float z) {
        InstancedMesh* mesh = run.Mesh();
        mesh->GetInstance(casterRow * 60 + casterBand)->z = z;
        mesh->FillInstanceBuffer(ObjectField::IsReversed(camera->GetEye(), camera->GetTarget()));
        run.Vis()->Render();
        return Scene();
    };
    const Picture shaded = render(casterZ);
    // Putting the caster back to 0 leaves everything else alone, so a difference at the spot comes
    // from that one object.
    const Picture open = render(0.0f);
    const int px = static_cast<int>((nx * 0.5f + 0.5f) * open.width);
    // Device y points up and rows run down, hence the flip: ny = 0.5 in a height of 600 gives row
    // 150.
    const int py = static_cast<int>((0.5f - ny * 0.5f) * open.height);
    // Keeps the 5 by 5 block around the spot inside the picture, as Luma() does not check its
    // coordinates.
    ASSERT_GT(px, 2);
    ASSERT_GT(py, 2);
    ASSERT_LT(px, static_cast<int>(open.width) - 3);
    ASSERT_LT(py, static_cast<int>(open.height) - 3);
    int shadedSum = 0, openSum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            shadedSum += shaded.Luma(px + dx, py + dy);
            openSum += open.Luma(px + dx, py + dy);
        }
    // The 25 pixels must average above 10, so that the ratio below is not taken between two
    // near-black sums.
    EXPECT_GT(openSum, 25 * 10) << "the spot should be a lit box top";
    // Shadow must take away over a fifth of the light: an open sum of 2500 needs a shaded one
    // below 2000.
    EXPECT_LT(shadedSum * 10, openSum * 8) << "the spot should be clearly darker in shadow";
}
