#pragma once

#include "geometry/MeshVertex.h"

#include <lumor/D3DX9.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class ShadowLight;

// One object's offset and colour: the layout of vertex stream 1 and of the instance buffer.
struct InstanceRecord {
    float x, y, z;
    float r, g, b, a;
};
static_assert(sizeof(InstanceRecord) == 28, "the instance buffer holds 28-byte records");

// One shape drawn once per instance: in one instanced draw per pass when the device
// supports it, otherwise one draw per instance.
class InstancedMesh {
public:
    // Takes the Visualizer's device and creates the two-stream declaration.
    InstancedMesh();
    ~InstancedMesh();
    InstancedMesh(const InstancedMesh&) = delete;
    InstancedMesh& operator=(const InstancedMesh&) = delete;

    void BuildSphere(float radius, int32_t subdivisions);
    void BuildChamferedBox(float halfX, float halfY, float halfZ, float chamfer);
    void BuildBox(float halfX, float halfY, float halfZ);

    // Gives back the effect held (if any) and takes the one for `resourceId`.
    void BindEffect(int32_t resourceId, const char* colorTechnique, const char* shadowTechnique);

    // Room for `count` records, so that adding them never moves the list again.
    void ReserveInstances(size_t count);
    void AddInstance(const D3DXVECTOR3& position, const D3DXVECTOR4& color);
    // Write access to a record; null (an invalid argument) when index is out of range.
    InstanceRecord* GetInstance(size_t index);
    const InstanceRecord* GetInstance(size_t index) const;
    size_t GetInstanceCount() const { return instances.size(); }

    // Only with instancing: sized for the instances added so far, filled in list order.
    void CreateInstanceBuffer();
    // Only with instancing: every record, in list order or in reverse list order.
    void FillInstanceBuffer(bool reverse);

    void DrawShadowPass();
    void DrawColorPass();

    void ClearInstances();
    void Release();

    IDirect3DDevice9* GetDevice() const { return device; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return vertexBuffer; }
    uint32_t GetVertexCount() const { return vertexCount; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return indexBuffer; }
    uint32_t GetTriangleCount() const { return triangleCount; }
    IDirect3DVertexBuffer9* GetInstanceBuffer() const { return instanceBuffer; }
    ID3DXEffect* GetEffect() const { return effect; }
    const char* GetColorTechnique() const { return colorTechnique; }
    const char* GetShadowTechnique() const { return shadowTechnique; }
    IDirect3DVertexDeclaration9* GetDeclaration() const { return declaration; }
    uint32_t GetMeshStride() const { return meshStride; }
    uint32_t GetInstanceStride() const { return instanceStride; }

    // The one-by-one path's world matrix: the identity translated by the record's offset.
    static void InstanceWorld(const InstanceRecord& record, D3DXMATRIX* world);

private:
    bool IsInstancing() const;
    bool CanDraw() const;
    void DrawInstances(IDirect3DVertexBuffer9* buffer, UINT count, IDirect3DIndexBuffer9* indices,
                       UINT triangles);
    void KeepShape(const MeshVertex* vertices, size_t count, const uint16_t* indices,
                   size_t indexCount);
    void DropShape();
    bool SelectLit(const ShadowLight& light);
    void CopyToInstanceBuffer(bool reverse);
    bool SelectDrawn();
    void GiveBackEffect();

    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    uint32_t vertexCount = 0;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    uint32_t triangleCount = 0;
    IDirect3DVertexBuffer9* instanceBuffer = nullptr;
    ID3DXEffect* effect = nullptr;
    const char* colorTechnique = nullptr;
    const char* shadowTechnique = nullptr;
    std::vector<InstanceRecord> instances;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    uint32_t meshStride = 0;
    uint32_t instanceStride = 0;

    // The instanced path draws only the instances that can be seen, or that shade what can
    // be seen, from buffers of their own: chosen at the first draw after a fill or a move
    // of the camera or the light, in the instance buffer's order.
    D3DXVECTOR3 halfExtents = {0.0f, 0.0f, 0.0f};
    IDirect3DVertexBuffer9* viewBuffer = nullptr;
    IDirect3DVertexBuffer9* shadowBuffer = nullptr;
    UINT viewCount = 0;
    UINT shadowCount = 0;
    bool filledReverse = false;
    bool selected = false;
    D3DXMATRIX selectedView = {};
    D3DXMATRIX selectedLight = {};

    // The instanced shadow pass draws only the triangles that may face the light, from an
    // index buffer of their own: chosen from the shape kept here at the first shadow pass
    // after a build or a change of the light or the cull mode.
    std::vector<D3DXVECTOR3> shapePositions;
    std::vector<uint16_t> shapeIndices;
    IDirect3DIndexBuffer9* litIndexBuffer = nullptr;
    UINT litTriangleCount = 0;
    bool litChosen = false;
    DWORD litCullMode = 0;
    D3DXMATRIX litLight = {};
};
