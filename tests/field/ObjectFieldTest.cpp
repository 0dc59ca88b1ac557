// The object field's layout, sizes, colours, brightness and ordering rules.
#include "field/InstancedMesh.h"
#include "field/ObjectField.h"

#include <gtest/gtest.h>

using Kind = ObjectField::ShapeKind;

TEST(ObjectFieldTest, GridPositions)
{
    // Object 61 of 60 by 60 is age row 1, band 1.
    EXPECT_NEAR(ObjectField::BandX(61 % 60, 60), -1111.6667f, 1e-3f);
    // The pitch is 2300 / 60 = 38.3333, so index 1 stands at -1150 + 38.3333 = -1111.6667.
    // Division gives the row and remainder the band, since the objects are numbered row by row.
    EXPECT_NEAR(ObjectField::RowY(61 / 60, 60), -1111.6667f, 1e-3f);
    // Index 0 adds nothing to the edge, so the comparison can be exact.
    EXPECT_EQ(ObjectField::BandX(0, 60), -1150.0f);
    EXPECT_EQ(ObjectField::RowY(0, 60), -1150.0f);
    // The last cell stands one pitch short of +1150, whatever the counts.
    EXPECT_NEAR(ObjectField::BandX(129, 130), 1150.0f - 2300.0f / 130, 1e-3f);
    // With 20 rows the pitch is 115, so row 19 stands at 1035.
    EXPECT_NEAR(ObjectField::RowY(19, 20), 1150.0f - 115.0f, 1e-3f);
}

TEST(ObjectFieldTest, ShapeByObjectType)
{
    const float cx = 2300.0f / 120 - 3;  // 16.1666...
    // The radius is 1250 / bands. At 60 bands the sphere is 41.67 across and wider than the pitch
    // of 38.33, so neighbours overlap, unlike the boxes.
    const float r = 1500.0f / 72;        // 20.8333...
    struct Case {
        int32_t objType;
        Kind kind;
        float a, b, c, d;
        int32_t subdivisions;
    };
    // Types 0 and 1 differ in subdivisions alone. Types 2 to 4 and 5 to 7 run through the same
    // three z extents, 2, cx and 100, first with a chamfer of 3 and then without. Types outside 0
    // to 7, negative ones too, give None with all sizes zero.
    const Case cases[] = {
        {0, Kind::Sphere, r, 0, 0, 0, 6},
        {1, Kind::Sphere, r, 0, 0, 0, 14},
        {2, Kind::ChamferedBox, cx, cx, 2, 3, 0},
        {3, Kind::ChamferedBox, cx, cx, cx, 3, 0},
        {4, Kind::ChamferedBox, cx, cx, 100, 3, 0},
        {5, Kind::Box, cx, cx, 2, 0, 0},
        {6, Kind::Box, cx, cx, cx, 0, 0},
        {7, Kind::Box, cx, cx, 100, 0, 0},
        {8, Kind::None, 0, 0, 0, 0, 0},
        {9, Kind::None, 0, 0, 0, 0, 0},
        {-1, Kind::None, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ObjectField::Shape shape = ObjectField::ShapeFor(c.objType, 60, 60);
        EXPECT_EQ(shape.kind, c.kind) << c.objType;
        EXPECT_NEAR(shape.a, c.a, 1e-4f) << c.objType;
        EXPECT_NEAR(shape.b, c.b, 1e-4f) << c.objType;
        EXPECT_NEAR(shape.c, c.c, 1e-4f) << c.objType;
        EXPECT_EQ(shape.d, c.d) << c.objType;
        EXPECT_EQ(shape.subdivisions, c.subdivisions) << c.objType;
    }
    // The sphere's radius follows the bands alone; the boxes' y extent follows the rows.
    const ObjectField::Shape sphere = ObjectField::ShapeFor(0, 50, 130);
    EXPECT_NEAR(sphere.a, 25.0f, 1e-4f);
    // Unequal counts separate the axes. With 50 bands a is 2300 / 100 - 3 = 20, and with 20 rows b
    // is 2300 / 40 - 3 = 54.5. The third extent is 20 as well, so it follows the bands.
    const ObjectField::Shape box = ObjectField::ShapeFor(6, 50, 20);
    EXPECT_NEAR(box.a, 20.0f, 1e-4f);
    EXPECT_NEAR(box.b, 54.5f, 1e-4f);
    EXPECT_NEAR(box.c, 20.0f, 1e-4f);
}

TEST(ObjectFieldTest, BrightnessByRow)
{
    struct Case {
        int32_t row, rows;
        float alpha;
    };
    // Both end rows are dark. Rows 29 and 30 of 60 lie on either side of the middle and match,
    // while 61 rows have an exact middle row, 30, which comes out slightly brighter.
    const Case cases[] = {
        {0, 60, 0.0f}, {59, 60, 0.0f}, {29, 60, 1.7939f}, {30, 60, 1.7939f}, {30, 61, 1.7943f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ObjectField::Brightness(c.row, c.rows), c.alpha, 1e-4f)
            << c.row << " of " << c.rows;
    EXPECT_EQ(ObjectField::Brightness(0, 1), 0.0f);  // one row would divide by zero
}

TEST(ObjectFieldTest, ColourPatterns)
{
    // Band 15 of 60 (u = 0.25), row 45 of 60 (v = 0.75).
    struct Case {
        int32_t pattern;
        D3DXVECTOR3 rgb;
    };
    // Patterns 0 to 2 place u, v and 0.5 in different channels: (u, v, 0.5), (0.5, u, v) and (v,
    // 0.5, u). Quarters are exact in binary, so the colours can be compared without a tolerance.
    const Case cases[] = {{0, {0.25f, 0.75f, 0.5f}},
                          {1, {0.5f, 0.25f, 0.75f}},
                          {2, {0.75f, 0.5f, 0.25f}},
                          {3, {0.75f, 0.75f, 0.75f}},
                          {4, {0.5f, 0.5f, 0.5f}}};
    for (const Case& c : cases)
        EXPECT_EQ(ObjectField::PatternColor(c.pattern, 15, 60, 45, 60), c.rgb) << c.pattern;
    // Pattern 3: one grey per row; pattern 4: one grey everywhere.
    for (int32_t b = 0; b < 60; ++b) {
        EXPECT_EQ(ObjectField::PatternColor(3, b, 60, 7, 60),
                  D3DXVECTOR3(7 / 60.0f, 7 / 60.0f, 7 / 60.0f));
        // Band and row change together here, so a dependence on either one would show.
        EXPECT_EQ(ObjectField::PatternColor(4, b, 60, b, 60), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    }
}

TEST(ObjectFieldTest, ReverseFollowsTheViewAlongY)
{
    struct Case {
        D3DXVECTOR3 eye, target;
        bool reverse;
    };
    // The order is reversed when the eye's y is greater than the target's. The third case differs
    // in x and z but not in y, and equality counts as not reversed.
    const Case cases[] = {
        {{0, 500, 100}, {0, 0, 0}, true},
        {{0, -500, 100}, {0, 0, 0}, false},
        {{100, 42, 100}, {-300, 42, 0}, false},  // equal y
        {{400, 1500, 390}, {0, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectField::IsReversed(c.eye, c.target), c.reverse)
            << c.eye.y << " towards " << c.target.y;
}

TEST(ObjectFieldTest, OneByOneWorldMatrix)
{
    const InstanceRecord record{10, -20, 5, 0.1f, 0.2f, 0.3f, 0.4f};
    D3DXMATRIX world;
    InstancedMesh::InstanceWorld(record, &world);
    // The translation stands in the last row because D3DX multiplies row vectors from the left.
    // The record's colour has no part in the matrix.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, -20, 5, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(world.m[i][j], expected[i][j]) << i << "," << j;
}
