/*
 * Draws one shape many times through Direct3D 9, in a shadow pass and a colour pass. A build call
 * makes the mesh buffers, records are gathered in a list, and CreateInstanceBuffer then copies
 * that list to the device; records changed later reach the instanced path with the next fill. Both
 * instanced passes share one choice of instances, made by whichever draws first after a fill or a
 * camera or light move. When that choice can't be made or keeps nothing for a pass, the pass draws
 * the full instance buffer. Without instancing, the list itself is drawn record by record.
 */
#include "field/InstancedMesh.h"

#include "core/DeviceContext.h"
#include "core/SafeRelease.h"
#include "core/Visualizer.h"
#include "geometry/MakeBox.h"
#include "geometry/MakeChamferedBox.h"
#include "geometry/MakeSphere.h"
#include "geometry/MeshUpload.h"
#include "field/InstanceCulling.h"
#include "render/Camera.h"
#include "render/EffectCache.h"
#include "render/PostProcess.h"
#include "render/ShadowLight.h"

#include <lumor/GfxHooks.h>

#include <cstring>
#include <limits>

namespace {

// Stream 0 takes 12 + 12 + 8 = 32 bytes a vertex, and stream 1 takes 12 + 16 = 28 bytes an
// instance, the size of InstanceRecord. Offset and colour travel as texture coordinates 1 and 2,
// so a change here must be matched by the record and by the shader's inputs.
const D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {1, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    D3DDECL_END(),
};

constexpr DWORD kInstanceFvf = D3DFVF_TEX3;  // 0x300

// Room left around what a pass can show, in pixels or texels: the half-pixel shift of the
// device's rasteriser, a bilinear read's second texel, and float error besides.
constexpr float kViewMargin = 2.0f;
constexpr float kShadowMargin = 4.0f;

// The caller owns the result, which is null on failure. The buffer is write-only, so records are
// always taken from the list and never read back from it. Being in the default pool, it has to be
// released before a device reset.
IDirect3DVertexBuffer9* MakeInstanceBuffer(IDirect3DDevice9* device, UINT length)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, kInstanceFvf, D3DPOOL_DEFAULT,
                                          &buffer, nullptr)))
        return nullptr;
    return buffer;
}

}  // namespace

InstancedMesh::InstancedMesh()
{
    Visualizer* visualizer = TheVisualizer();
    // Without a device the object stays usable but inert: CanDraw refuses each pass. Release
    // doesn't release this pointer.
    device = visualizer ? visualizer->GetDevice() : nullptr;
    if (device == nullptr)
        return;
    if (FAILED(device->CreateVertexDeclaration(kElements, &declaration)) ||
        declaration == nullptr) {
        declaration = nullptr;
        return;
    }
    // The strides are what the device made of the declaration, not what we asked for.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = MAXD3DDECLLENGTH;
    // The first call asks only for the element count, so that it can be checked against the array
    // before the second call writes to it. On failure both strides stay 0.
    if (SUCCEEDED(declaration->GetDeclaration(nullptr, &count)) && count <= MAXD3DDECLLENGTH &&
        SUCCEEDED(declaration->GetDeclaration(elements, &count))) {
        meshStride = D3DXGetDeclVertexSize(elements, 0);
        instanceStride = D3DXGetDeclVertexSize(elements, 1);
    }
}

InstancedMesh::~InstancedMesh()
{
    Release();
}

void InstancedMesh::BuildSphere(float radius, int32_t subdivisions)
{
    // Culling tests a box of this half size around each instance, so it must enclose the whole
    // shape, or instances still partly in view would be dropped. For a sphere that is the cube
    // around it.
    halfExtents = {radius, radius, radius};
    MakeSphere(&vertexBuffer, &indexBuffer, &vertexCount, &triangleCount, radius, subdivisions);
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    // The shape is computed again in system memory because KeepShape needs positions and indices
    // that the CPU can read. Both calls must get the same arguments, or the kept triangles would
    // differ from the drawn ones.
    ComputeSphere(radius, subdivisions, vertices, indices);
    KeepShape(vertices.data(), vertices.size(), indices.data(), indices.size());
}

void InstancedMesh::BuildChamferedBox(float halfX, float halfY, float halfZ, float chamfer)
{
    // Every face is pushed out by the chamfer.
    halfExtents = {halfX + chamfer, halfY + chamfer, halfZ + chamfer};
    MakeChamferedBox(&vertexBuffer, &indexBuffer, &vertexCount, &triangleCount, halfX, halfY, halfZ,
                     chamfer);
    BoxMesh mesh;
    ComputeChamferedBox(halfX, halfY, halfZ, chamfer, &mesh);
    // The vertex count passed here has to equal the one the device mesh reported, otherwise
    // KeepShape keeps nothing.
    KeepShape(mesh.vertices, 24, mesh.indices, mesh.indexCount);
}

void InstancedMesh::BuildBox(float halfX, float halfY, float halfZ)
{
    halfExtents = {halfX, halfY, halfZ};
    MakeBox(&vertexBuffer, &indexBuffer, &vertexCount, &triangleCount, halfX, halfY, halfZ);
    BoxMesh mesh;
    ComputeBox(halfX, halfY, halfZ, &mesh);
    KeepShape(mesh.vertices, 24, mesh.indices, mesh.indexCount);
}

// Also makes SelectLit start afresh: a choice made for the old shape must not be reused with the
// indices of a new one.
void InstancedMesh::DropShape()
{
    SafeRelease(litIndexBuffer);
    litChosen = false;
    shapePositions.clear();
    shapeIndices.clear();
}

// Runs after the device buffers are made, as it checks the shape against them. If it keeps
// nothing, the shadow pass still works, with the full index buffer.
void InstancedMesh::KeepShape(const MeshVertex* vertices, size_t count, const uint16_t* indices,
                              size_t indexCount)
{
    DropShape();
    // Only a shape the device holds is drawn, and only from the same triangles.
    if (vertexBuffer == nullptr || indexBuffer == nullptr || count != vertexCount ||
        indexCount / 3 != triangleCount || triangleCount == 0)
        return;
    shapePositions.reserve(count);
    for (size_t i = 0; i < count; ++i)
        shapePositions.push_back(vertices[i].position);
    // Copies whole triangles only: with 12 triangles it takes 36 indices, even if the source held
    // one or two more.
    shapeIndices.assign(indices, indices + 3 * size_t{triangleCount});
    // Sized for the full shape, so whatever subset SelectLit picks will fit. Twelve triangles need
    // 36 indices of 2 bytes, or 72 bytes.
    const UINT bytes = static_cast<UINT>(shapeIndices.size() * sizeof(uint16_t));
    if (FAILED(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &litIndexBuffer, nullptr)))
        litIndexBuffer = nullptr;
}

void InstancedMesh::GiveBackEffect()
{
    if (effect == nullptr)
        return;
    Visualizer* visualizer = TheVisualizer();
    // The effect came from the cache, so it goes back there instead of being released directly. If
    // the cache is already gone, only the pointer is dropped.
    if (visualizer && visualizer->GetEffectCache())
        visualizer->GetEffectCache()->ReleaseEffect(effect);
    effect = nullptr;
}

void InstancedMesh::BindEffect(int32_t resourceId, const char* colorName, const char* shadowName)
{
    GiveBackEffect();
    Visualizer* visualizer = TheVisualizer();
    EffectCache* cache = visualizer ? visualizer->GetEffectCache() : nullptr;
    effect = cache ? cache->AcquireEffect(resourceId) : nullptr;
    // Only the pointers are kept, so the names must outlive this object or the next BindEffect;
    // string literals do.
    colorTechnique = colorName;
    shadowTechnique = shadowName;
}

void InstancedMesh::ReserveInstances(size_t count)
{
    instances.reserve(count);
}

void InstancedMesh::AddInstance(const D3DXVECTOR3& position, const D3DXVECTOR4& color)
{
    instances.push_back({position.x, position.y, position.z, color.x, color.y, color.z, color.w});
}

// The pointer holds until the list grows past its capacity or is cleared. A write through it shows
// in the instanced path only after FillInstanceBuffer, while the one-by-one path reads the list
// directly.
InstanceRecord* InstancedMesh::GetInstance(size_t index)
{
    return index < instances.size() ? &instances[index] : nullptr;
}

const InstanceRecord* InstancedMesh::GetInstance(size_t index) const
{
    return index < instances.size() ? &instances[index] : nullptr;
}

bool InstancedMesh::IsInstancing() const
{
    Visualizer* visualizer = TheVisualizer();
    const DeviceContext* context = visualizer ? visualizer->GetDeviceContext() : nullptr;
    return context && context->IsInstancingSupported();
}

void InstancedMesh::CreateInstanceBuffer()
{
    if (!IsInstancing())
        return;
    // The old buffers go first, so a repeated call resizes them to the present list. With an empty
    // list none are left.
    SafeRelease(instanceBuffer);
    SafeRelease(viewBuffer);
    SafeRelease(shadowBuffer);
    if (device == nullptr || instances.empty())
        return;
    const UINT length = static_cast<UINT>(instances.size() * sizeof(InstanceRecord));
    instanceBuffer = MakeInstanceBuffer(device, length);
    if (instanceBuffer == nullptr)
        return;
    // Without either, every pass draws every instance from the instance buffer.
    viewBuffer = MakeInstanceBuffer(device, length);
    // The two buffers exist together or not at all, since one selection fills both.
    shadowBuffer = viewBuffer ? MakeInstanceBuffer(device, length) : nullptr;
    if (shadowBuffer == nullptr)
        SafeRelease(viewBuffer);
    CopyToInstanceBuffer(false);
}

void InstancedMesh::FillInstanceBuffer(bool reverse)
{
    if (!IsInstancing())
        return;
    CopyToInstanceBuffer(reverse);
}

void InstancedMesh::CopyToInstanceBuffer(bool reverse)
{
    if (instanceBuffer == nullptr)
        return;
    // Both are set before the size and lock checks, so the next selection follows the new order
    // and the new records even if the copy below fails.
    filledReverse = reverse;
    // SelectDrawn compares only the camera and light matrices, which don't show that records have
    // moved. Without this reset it would go on drawing the old positions.
    selected = false;
    // The buffer was sized when it was made; never write more than it holds.
    const size_t n = instances.size();
    if (instanceBuffer->GetSize() < n * sizeof(InstanceRecord))
        return;
    void* data = nullptr;
    if (FAILED(instanceBuffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return;
    InstanceRecord* slots = static_cast<InstanceRecord*>(data);
    if (reverse) {
        // With three records, record 0 goes to slot 2, record 1 to slot 1 and record 2 to slot 0.
        for (size_t i = 0; i < n; ++i)
            slots[n - 1 - i] = instances[i];
    } else {
        std::memcpy(slots, instances.data(), n * sizeof(InstanceRecord));
    }
    instanceBuffer->Unlock();
}

void InstancedMesh::InstanceWorld(const InstanceRecord& record, D3DXMATRIX* world)
{
    D3DXMatrixIdentity(world);
    // D3DX matrices multiply row vectors, so the translation sits in the fourth row.
    world->_41 = record.x;
    world->_42 = record.y;
    world->_43 = record.z;
}

// The instance buffer isn't tested here because the one-by-one path has none; DrawInstances checks
// it on the instanced path.
bool InstancedMesh::CanDraw() const
{
    return device && effect && vertexBuffer && indexBuffer && triangleCount > 0 &&
           !instances.empty();
}

// True means that viewBuffer and shadowBuffer match the current camera and light, though either
// count may be zero, which callers must test. False means the pass should draw from the full
// instance buffer.
bool InstancedMesh::SelectDrawn()
{
    // Frames the host steps through without drawing need no choice of what to draw. They
    // make the calls of a frame that draws every instance, so the device's state goes on
    // as it would; the first drawn frame makes its own choice, as every fill asks for one.
    if (lg::IsDiscarding())
        return false;
    Visualizer* visualizer = TheVisualizer();
    const Camera* camera = visualizer ? visualizer->GetCamera() : nullptr;
    const ShadowLight* light = visualizer ? visualizer->GetShadowLight() : nullptr;
    D3DSURFACE_DESC map = {};
    // The window and map sizes become divisors when margins are turned into view units, so zero
    // has to be ruled out first.
    if (viewBuffer == nullptr || shadowBuffer == nullptr || camera == nullptr || light == nullptr ||
        light->GetShadowMap() == nullptr || FAILED(light->GetShadowMap()->GetLevelDesc(0, &map)) ||
        map.Width == 0 || map.Height == 0 || visualizer->GetWidth() <= 0 ||
        visualizer->GetHeight() <= 0)
        return false;
    // Both were sized with the instance buffer; never write more than they hold.
    const size_t n = instances.size();
    if (viewBuffer->GetSize() < n * sizeof(InstanceRecord) ||
        shadowBuffer->GetSize() < n * sizeof(InstanceRecord))
        return false;
    const D3DXMATRIX& view = camera->GetViewProjection();
    const D3DXMATRIX& lightView = light->GetLightViewProjection();
    // The second pass of a frame normally returns here, with the choice the first one made. The
    // comparison is bit for bit, so the slightest change of a matrix leads to a new choice.
    if (selected && std::memcmp(&view, &selectedView, sizeof view) == 0 &&
        std::memcmp(&lightView, &selectedLight, sizeof lightView) == 0)
        return true;

    void* viewData = nullptr;
    void* shadowData = nullptr;
    // Both buffers are locked before either is written or any count changes, so a failed lock
    // leaves the earlier selection whole.
    if (FAILED(viewBuffer->Lock(0, 0, &viewData, 0)) || viewData == nullptr)
        return false;
    if (FAILED(shadowBuffer->Lock(0, 0, &shadowData, 0)) || shadowData == nullptr) {
        // A buffer left locked could not be drawn from, so the first lock is undone before giving
        // up.
        viewBuffer->Unlock();
        return false;
    }
    // The colour pass: boxes that reach the scene rows the post pass reads.
    const int32_t width = visualizer->GetWidth();
    const int32_t height = visualizer->GetHeight();
    const RowSpan rows = visualizer->GetSceneRows();
    InstanceCulling culling;
    culling.SetView(view,
                    NdcRect::OfPixels(0, rows.top, width, rows.bottom, width, height, kViewMargin),
                    halfExtents);
    culling.SetLight(lightView, halfExtents);
    NdcRect read;
    // This must come before the shadow choice, because it also yields in `read` the part of the
    // shadow map that the shown boxes sample. Records are kept in the instance buffer's order, and
    // at most n of them, so they fit.
    viewCount = static_cast<UINT>(culling.KeepShown(instances.data(), n, filledReverse,
                                                    static_cast<InstanceRecord*>(viewData), &read));

    // The shadow pass: boxes whose light-space footprint meets the texels those read.
    // Reads past the map's edge wrap round, and then the whole axis may be read. With
    // nothing shown, `read` is empty and stays so.
    constexpr float inf = std::numeric_limits<float>::infinity();
    // View units run from -1 to 1 across the map, so one texel is 2 / width. On a map 1024 texels
    // wide, the margin of 4 texels is 2 * 4 / 1024 = 0.0078.
    read = InstanceCulling::Widen(read, 2.0f * kShadowMargin / static_cast<float>(map.Width),
                                  2.0f * kShadowMargin / static_cast<float>(map.Height));
    // Written as a negated test so that a NaN bound also opens the whole axis instead of passing
    // as a valid range.
    if (!(read.xLow >= -1.0f && read.xHigh <= 1.0f))
        read.xLow = -inf, read.xHigh = inf;
    if (!(read.yLow >= -1.0f && read.yHigh <= 1.0f))
        read.yLow = -inf, read.yHigh = inf;
    // The test is on the light's footprint, not on the camera's view, so an object off screen is
    // kept when its shadow can fall on something shown.
    shadowCount = static_cast<UINT>(culling.KeepMeeting(instances.data(), n, filledReverse, read,
                                                        static_cast<InstanceRecord*>(shadowData)));
    shadowBuffer->Unlock();
    viewBuffer->Unlock();
    // Recorded only once both buffers are filled, as these values vouch for the contents of both.
    selected = true;
    selectedView = view;
    selectedLight = lightView;
    return true;
}

// Fills litIndexBuffer with the triangles that may face the light. False tells the caller to use
// the full index buffer, which gives the same shadow with more work.
bool InstancedMesh::SelectLit(const ShadowLight& light)
{
    if (litIndexBuffer == nullptr || litIndexBuffer->GetSize() < shapeIndices.size() * 2)
        return false;
    const D3DXMATRIX& lightView = light.GetLightViewProjection();
    DWORD cullMode = D3DCULL_NONE;
    // Which winding is dropped depends on the device's current cull mode, so that mode is part of
    // what the choice is valid for.
    if (FAILED(device->GetRenderState(D3DRS_CULLMODE, &cullMode)))
        return false;
    // A remembered result of zero triangles also returns false, so it leads to the full index
    // buffer and not to an empty draw.
    if (litChosen && cullMode == litCullMode &&
        std::memcmp(&lightView, &litLight, sizeof lightView) == 0)
        return litTriangleCount > 0;
    // The map's size is the light's for its whole life, so it is read only here.
    D3DSURFACE_DESC map = {};
    if (light.GetShadowMap() == nullptr || FAILED(light.GetShadowMap()->GetLevelDesc(0, &map)))
        return false;
    void* data = nullptr;
    if (FAILED(litIndexBuffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return false;
    litTriangleCount = static_cast<UINT>(
        InstanceCulling::KeepFacing(shapePositions.data(), shapePositions.size(),
                                    shapeIndices.data(), shapeIndices.size() / 3, lightView,
                                    cullMode, static_cast<float>(map.Width),
                                    static_cast<float>(map.Height), static_cast<uint16_t*>(data)));
    litIndexBuffer->Unlock();
    litChosen = true;
    litCullMode = cullMode;
    litLight = lightView;
    return litTriangleCount > 0;
}

// On the instanced path the arguments say what to draw. The one-by-one path ignores them and draws
// the full shape for each record in the list.
void InstancedMesh::DrawInstances(IDirect3DVertexBuffer9* buffer, UINT n,
                                  IDirect3DIndexBuffer9* indices, UINT triangles)
{
    UINT passes = 0;
    if (IsInstancing()) {
        if (buffer == nullptr || declaration == nullptr || n == 0)
            return;
        // For n = 100 the mesh in stream 0 is repeated 100 times, while stream 1 moves on by one
        // record per instance.
        device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | n);
        device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        device->SetIndices(indices);
        device->SetStreamSource(0, vertexBuffer, 0, meshStride);
        device->SetStreamSource(1, buffer, 0, instanceStride);
        device->SetVertexDeclaration(declaration);
        effect->Begin(&passes, 0);
        // Each technique needs two passes: pass 1 takes offset and colour from stream 1, and pass
        // 0 takes them from matWorld and vColor.
        effect->BeginPass(1);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangles);
        effect->EndPass();
        effect->End();
        return;
    }
    // Parameters are set before each Begin, so no CommitChanges is needed.
    D3DXMATRIX world;
    for (const InstanceRecord& record : instances) {
        InstanceWorld(record, &world);
        effect->SetMatrix("matWorld", &world);
        const D3DXVECTOR4 color(record.r, record.g, record.b, record.a);
        effect->SetVector("vColor", &color);
        device->SetFVF(kMeshVertexFvf);
        device->SetStreamSource(0, vertexBuffer, 0, sizeof(MeshVertex));
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device->SetIndices(indexBuffer);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
        effect->EndPass();
        effect->End();
    }
}

void InstancedMesh::DrawShadowPass()
{
    Visualizer* visualizer = TheVisualizer();
    const ShadowLight* light = visualizer ? visualizer->GetShadowLight() : nullptr;
    if (!CanDraw() || light == nullptr || shadowTechnique == nullptr)
        return;
    effect->SetTechnique(shadowTechnique);
    effect->SetMatrix("matLightVP", &light->GetLightViewProjection());
    // With nothing to show, every instance is drawn as before, to no pixel, so that no
    // frame leaves out the calls of a draw.
    if (IsInstancing() && SelectDrawn() && shadowCount > 0) {
        const bool lit = SelectLit(*light);
        DrawInstances(shadowBuffer, shadowCount, lit ? litIndexBuffer : indexBuffer,
                      lit ? litTriangleCount : triangleCount);
    } else {
        DrawInstances(instanceBuffer, static_cast<UINT>(instances.size()), indexBuffer,
                      triangleCount);
    }
}

void InstancedMesh::DrawColorPass()
{
    Visualizer* visualizer = TheVisualizer();
    const ShadowLight* light = visualizer ? visualizer->GetShadowLight() : nullptr;
    const Camera* camera = visualizer ? visualizer->GetCamera() : nullptr;
    if (!CanDraw() || light == nullptr || camera == nullptr || colorTechnique == nullptr)
        return;
    effect->SetTechnique(colorTechnique);
    effect->SetTexture("ShadowMap", light->GetShadowMap());
    effect->SetVector("vLightColor", &light->GetColor());
    const D3DXVECTOR3& lightDir = light->GetDirection();
    // A w of 0 marks a direction, while the eye position below gets a w of 1.
    const D3DXVECTOR4 lightDir4(lightDir.x, lightDir.y, lightDir.z, 0.0f);
    effect->SetVector("vLightDir", &lightDir4);
    const D3DXVECTOR3& eye = camera->GetEye();
    const D3DXVECTOR4 eye4(eye.x, eye.y, eye.z, 1.0f);
    effect->SetVector("CamPos", &eye4);
    const D3DXVECTOR3 toTarget = camera->GetTarget() - eye;
    D3DXVECTOR3 camDir;
    D3DXVec3Normalize(&camDir, &toTarget);
    const D3DXVECTOR4 camDir4(camDir.x, camDir.y, camDir.z, 0.0f);
    effect->SetVector("CamDir", &camDir4);
    effect->SetMatrix("matVP", &camera->GetViewProjection());
    effect->SetMatrix("matLightVP", &light->GetLightViewProjection());
    // The full index buffer is used even for selected instances, because a triangle turned away
    // from the light may still face the camera.
    if (IsInstancing() && SelectDrawn() && viewCount > 0)
        DrawInstances(viewBuffer, viewCount, indexBuffer, triangleCount);
    else
        DrawInstances(instanceBuffer, static_cast<UINT>(instances.size()), indexBuffer,
                      triangleCount);
}

// Empties only the list. The device buffers stay, but CanDraw refuses to draw until a record is
// added.
void InstancedMesh::ClearInstances()
{
    instances.clear();
}

// The destructor calls this again after an explicit call, so each step must bear being repeated.
// Only the constructor makes the declaration, so instanced drawing after a release takes a new
// object.
void InstancedMesh::Release()
{
    ClearInstances();
    SafeRelease(vertexBuffer);
    SafeRelease(indexBuffer);
    SafeRelease(instanceBuffer);
    SafeRelease(viewBuffer);
    SafeRelease(shadowBuffer);
    selected = false;
    DropShape();
    SafeRelease(declaration);
    GiveBackEffect();
}
