#pragma once

#include "field/InstancedMesh.h"

#include <lumor/D3DX9.h>

#include <cstdint>

// The scene: one object per band of every row of the spectrum history, lifted by its level.
class ObjectField {
public:
    // Which builder an ObjectType uses and with which arguments.
    enum class ShapeKind { None, Sphere, ChamferedBox, Box };
    struct Shape {
        ShapeKind kind = ShapeKind::None;
        float a = 0, b = 0, c = 0, d = 0;  // sphere: a is the radius
        int32_t subdivisions = 0;
    };

    ObjectField() = default;
    ~ObjectField();
    ObjectField(const ObjectField&) = delete;
    ObjectField& operator=(const ObjectField&) = delete;

    void Build();
    void Update();
    void DrawShadowPass();
    void DrawColorPass();
    void Release();

    int32_t GetColorPattern() const { return colorPattern; }
    const InstancedMesh* GetMesh() const { return mesh; }
    InstancedMesh* GetMesh() { return mesh; }

    static Shape ShapeFor(int32_t objType, int32_t bandCount, int32_t rowCount);
    // The alpha of every object of age row `row`.
    static float Brightness(int32_t row, int32_t rowCount);
    // Red, green and blue of object (row, band) in a colour pattern 0 to 4.
    static D3DXVECTOR3 PatternColor(int32_t pattern, int32_t band, int32_t bandCount, int32_t row,
                                    int32_t rowCount);
    // True when the camera looks towards decreasing y: the rows are then listed oldest first.
    static bool IsReversed(const D3DXVECTOR3& eye, const D3DXVECTOR3& target);
    static float BandX(int32_t band, int32_t bandCount);
    static float RowY(int32_t row, int32_t rowCount);

private:
    InstancedMesh* mesh = nullptr;
    int32_t bandCount = 0;
    int32_t rowCount = 0;
    int32_t colorPattern = 0;
};
