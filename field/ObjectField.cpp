/*
 * Turns the spectrum history into a grid of coloured objects, one per band and row, drawn through
 * a single InstancedMesh. Build fixes the shape, the colours and the grid size; Update then places
 * the objects by level and refills the instance buffer. Both rely on the record of a band lying at
 * row * bandCount + band. Update does nothing once the history's size differs from the one Build
 * saw, so a new size needs a new Build.
 */
#include "field/ObjectField.h"

#include "core/Visualizer.h"
#include "field/SpectrumHistory.h"
#include "plugin/PluginSettings.h"
#include "render/Camera.h"

#include <lumor/Win.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kFieldSize = 2300.0f;
constexpr double kGap = 3.0;
constexpr float kSphereRadiusNumerator = 1500.0f;
constexpr float kSphereRadiusFactor = 1.2f;
constexpr float kFlatHeight = 2.0f;
constexpr float kCityHeight = 100.0f;
constexpr float kChamfer = 3.0f;
constexpr float kHeightBase = 50.0f;
constexpr float kHeightScale = 0.2f;
constexpr double kBrightnessExponent = 0.1;
constexpr double kBrightnessScale = 25.0;
constexpr float kPi = 3.1415927f;
constexpr int32_t kObjectsEffect = 117;
constexpr int32_t kPatternCount = 5;

}  // namespace

ObjectField::~ObjectField()
{
    Release();
}

ObjectField::Shape ObjectField::ShapeFor(int32_t objType, int32_t bands, int32_t rows)
{
    Shape shape;
    // The kind stays None here and for an unknown type, so Build makes no mesh buffers and nothing
    // is drawn.
    if (bands <= 0 || rows <= 0)
        return shape;
    // Half a grid cell less the gap. With 100 bands a cell is 23 wide and cx is 11.5 - 3 = 8.5,
    // which leaves 6 between plain boxes. A chamfer pushes each face out by 3 more, so chamfered
    // boxes fill the cell and touch. The result is positive only up to 383 bands.
    const float cx = static_cast<float>(2300.0 / (2.0 * bands) - kGap);
    const float cy = static_cast<float>(2300.0 / (2.0 * rows) - kGap);
    // Depends on the bands alone: 100 of them give 1500 / (100 * 1.2) = 12.5.
    const float radius = kSphereRadiusNumerator / (static_cast<float>(bands) * kSphereRadiusFactor);
    switch (objType) {
    case 0: return {ShapeKind::Sphere, radius, 0, 0, 0, 6};
    case 1: return {ShapeKind::Sphere, radius, 0, 0, 0, 14};
    case 2: return {ShapeKind::ChamferedBox, cx, cy, kFlatHeight, kChamfer, 0};
    case 3: return {ShapeKind::ChamferedBox, cx, cy, cx, kChamfer, 0};
    case 4: return {ShapeKind::ChamferedBox, cx, cy, kCityHeight, kChamfer, 0};
    case 5: return {ShapeKind::Box, cx, cy, kFlatHeight, 0, 0};
    case 6: return {ShapeKind::Box, cx, cy, cx, 0, 0};
    case 7: return {ShapeKind::Box, cx, cy, kCityHeight, 0, 0};
    default: return shape;
    }
}

float ObjectField::Brightness(int32_t row, int32_t rows)
{
    // A single row would divide by zero; it is the newest row, which is dark.
    if (rows <= 1)
        return 0.0f;
    // Half a sine wave over the rows: 0 at the first, 1 in the middle and about 0 at the last. For
    // row 2 of 5 the result is (2^0.1 - 1) * 25, about 1.79, so this alpha can exceed 1.
    const float s = static_cast<float>(
        std::sin(static_cast<double>(kPi) * row / static_cast<double>(rows - 1)));
    return static_cast<float>((std::pow(static_cast<double>(s) + 1.0, kBrightnessExponent) - 1.0) *
                              kBrightnessScale);
}

D3DXVECTOR3 ObjectField::PatternColor(int32_t pattern, int32_t band, int32_t bands, int32_t row,
                                      int32_t rows)
{
    // Both ratios start at 0 and stay below 1: band 63 of 64 gives 0.984. The counts must not be
    // zero, which Build ensures.
    const float u = static_cast<float>(band) / static_cast<float>(bands);
    const float v = static_cast<float>(row) / static_cast<float>(rows);
    switch (pattern) {
    case 0: return {u, v, 0.5f};
    case 1: return {0.5f, u, v};
    case 2: return {v, 0.5f, u};
    case 3: return {v, v, v};
    default: return {0.5f, 0.5f, 0.5f};
    }
}

bool ObjectField::IsReversed(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    return eye.y - target.y > 0.0f;
}

// Of 64 bands, band 0 lies at -1150, band 32 at 0 and band 63 at about 1114, one step short of the
// far edge.
float ObjectField::BandX(int32_t band, int32_t bands)
{
    const float count = static_cast<float>(bands);
    return (static_cast<float>(band) - count * 0.5f) / count * kFieldSize;
}

float ObjectField::RowY(int32_t row, int32_t rows)
{
    const float count = static_cast<float>(rows);
    return (static_cast<float>(row) - count * 0.5f) / count * kFieldSize;
}

void ObjectField::Build()
{
    Release();
    mesh = new InstancedMesh();
    Visualizer* visualizer = TheVisualizer();
    const SpectrumHistory* history = visualizer ? visualizer->GetSpectrumHistory() : nullptr;
    // Without a history both counts are 0, and the mesh is left with neither shape nor instances.
    bandCount = history ? history->GetBandCount() : 0;
    rowCount = history ? history->GetRowCount() : 0;

    const Shape shape = ShapeFor(Settings().ObjType, bandCount, rowCount);
    switch (shape.kind) {
    case ShapeKind::Sphere: mesh->BuildSphere(shape.a, shape.subdivisions); break;
    case ShapeKind::ChamferedBox:
        mesh->BuildChamferedBox(shape.a, shape.b, shape.c, shape.d);
        break;
    case ShapeKind::Box: mesh->BuildBox(shape.a, shape.b, shape.c); break;
    case ShapeKind::None: break;
    }
    mesh->BindEffect(kObjectsEffect, "Objects", "Shadow");

    srand(timeGetTime());
    colorPattern = rand() % kPatternCount;

    if (bandCount <= 0 || rowCount <= 0)
        return;
    // Widened before multiplying, so that the product is not formed in 32-bit int.
    mesh->ReserveInstances(static_cast<size_t>(bandCount) * static_cast<size_t>(rowCount));
    for (int32_t a = 0; a < rowCount; ++a) {
        const float alpha = Brightness(a, rowCount);
        for (int32_t b = 0; b < bandCount; ++b) {
            const D3DXVECTOR3 rgb = PatternColor(colorPattern, b, bandCount, a, rowCount);
            // Colours are final here, but every object sits at the origin until Update places it.
            mesh->AddInstance({0.0f, 0.0f, 0.0f}, {rgb.x, rgb.y, rgb.z, alpha});
        }
    }
    // Has to follow the loops, because the buffers are sized for the records present at this
    // moment.
    mesh->CreateInstanceBuffer();
}

void ObjectField::Update()
{
    Visualizer* visualizer = TheVisualizer();
    if (mesh == nullptr || visualizer == nullptr)
        return;
    const SpectrumHistory* history = visualizer->GetSpectrumHistory();
    if (history == nullptr || history->GetBandCount() != bandCount ||
        history->GetRowCount() != rowCount)
        return;
    for (int32_t a = 0; a < rowCount; ++a) {
        const float y = RowY(a, rowCount);
        const float* levels = history->GetRowByAge(a);
        // A row without levels keeps the positions it had.
        if (levels == nullptr)
            continue;
        InstanceRecord* row = mesh->GetInstance(static_cast<size_t>(a) * bandCount);
        // The whole row must exist before it is written through one pointer. With 64 bands, row 2
        // starts at record 128 and needs 192 records.
        if (row == nullptr || mesh->GetInstanceCount() < static_cast<size_t>(a + 1) * bandCount)
            return;
        for (int32_t b = 0; b < bandCount; ++b) {
            InstanceRecord& record = row[b];
            record.x = BandX(b, bandCount);
            record.y = y;
            // Higher bands are lifted more for the same level: at level 1, band 0 rises to 50 *
            // 0.2 = 10 and band 50 to 100 * 0.2 = 20.
            record.z = (static_cast<float>(b) + kHeightBase) * levels[b] * kHeightScale;
        }
    }
    const Camera* camera = visualizer->GetCamera();
    // Row 0 has the lowest y, so in either order the rows on the eye's side come before those on
    // the target's side.
    const bool reverse = camera && IsReversed(camera->GetEye(), camera->GetTarget());
    // Needed after every change of the records, as it also makes the mesh choose again which
    // instances to draw.
    mesh->FillInstanceBuffer(reverse);
}

void ObjectField::DrawShadowPass()
{
    if (mesh)
        mesh->DrawShadowPass();
}

void ObjectField::DrawColorPass()
{
    if (mesh)
        mesh->DrawColorPass();
}

// Leaves mesh null, which makes Update and both draw calls do nothing until the next Build.
void ObjectField::Release()
{
    if (mesh == nullptr)
        return;
    mesh->Release();
    delete mesh;
    mesh = nullptr;
}
