// Device-free checks of the shape builders: counts, the exact tables, winding.
#include "geometry/MakeBox.h"
#include "geometry/MakeChamferedBox.h"
#include "geometry/MakeQuad.h"
#include "geometry/MakeSphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The sphere builder fills vectors and the box builders fill a fixed BoxMesh. Bringing both into
// this form lets the winding and table checks work on any shape.
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
};

Mesh Sphere(float radius, int32_t n)
{
    Mesh mesh;
    ComputeSphere(radius, n, mesh.vertices, mesh.indices);
    return mesh;
}

Mesh FromBox(const BoxMesh& box)
{
    Mesh mesh;
    mesh.vertices.assign(box.vertices, box.vertices + 24);
    // Only indexCount entries are copied, because both kinds of box share one array: the plain box
    // uses 36 and the chamfered box 132.
    mesh.indices.assign(box.indices, box.indices + box.indexCount);
    return mesh;
}

Mesh Box(float a, float b, float c)
{
    BoxMesh box;
    ComputeBox(a, b, c, &box);
    return FromBox(box);
}

Mesh ChamferedBox(float a, float b, float c, float d)
{
    BoxMesh box;
    ComputeChamferedBox(a, b, c, d, &box);
    return FromBox(box);
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

// The cross product is left unnormalised. Its direction gives the winding, pointing at a viewer
// who sees the corners counter-clockwise, and its length is twice the area, so a triangle without
// area gives zero. Callers that compare directions normalise it themselves.
D3DXVECTOR3 TriangleNormal(const Mesh& mesh, size_t t)
{
    const D3DXVECTOR3& p0 = mesh.vertices[mesh.indices[3 * t]].position;
    const D3DXVECTOR3& p1 = mesh.vertices[mesh.indices[3 * t + 1]].position;
    const D3DXVECTOR3& p2 = mesh.vertices[mesh.indices[3 * t + 2]].position;
    return Cross(p1 - p0, p2 - p0);
}

// Every triangle counter-clockwise seen from outside: its geometric normal agrees with
// the normals its vertices carry. Also every index addresses a vertex.
void ExpectOutwardWinding(const Mesh& mesh, const std::string& what)
{
    // A failed ASSERT leaves this helper but not the calling test. The index range is asserted
    // before the loop below, which reads vertices through those indices.
    ASSERT_EQ(mesh.indices.size() % 3, 0u) << what;
    for (uint16_t index : mesh.indices)
        ASSERT_LT(index, mesh.vertices.size()) << what;
    for (size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        // The sum of the three normals stands for the outward direction. Bevels and corners have
        // vertices from different faces, so no single normal would describe the triangle.
        const D3DXVECTOR3 sum = mesh.vertices[mesh.indices[3 * t]].normal +
                                mesh.vertices[mesh.indices[3 * t + 1]].normal +
                                mesh.vertices[mesh.indices[3 * t + 2]].normal;
        EXPECT_GT(Dot(TriangleNormal(mesh, t), sum), 0.0f) << what << ", triangle " << t;
    }
}

void ExpectNear3(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance,
                 const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

}  // namespace

TEST(GeometryTest, CountsAndBufferSizes)
{
    struct Case {
        const char* name;
        Mesh mesh;
        size_t vertices, triangles, vertexBytes, indexBytes;
    };
    // The byte sizes follow from 32 bytes a vertex and 6 a triangle: 197 * 32 = 6304 and 364 * 6 =
    // 2184 for the finer sphere.
    const Case cases[] = {
        {"sphere 6", Sphere(20.0f, 6), 37, 60, 1184, 360},
        {"sphere 14", Sphere(20.0f, 14), 197, 364, 6304, 2184},
        {"box", Box(1, 2, 3), 24, 12, 768, 72},
        {"chamfered box", ChamferedBox(1, 2, 3, 3), 24, 44, 768, 264},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mesh.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(c.mesh.indices.size(), 3 * c.triangles) << c.name;
        EXPECT_EQ(c.mesh.vertices.size() * sizeof(MeshVertex), c.vertexBytes) << c.name;
        EXPECT_EQ(c.mesh.indices.size() * sizeof(uint16_t), c.indexBytes) << c.name;
    }
    // There are n - 1 rings of n + 1 vertices and two poles, (n - 1) * (n + 1) + 2 = n * n + 1.
    // The caps have n triangles each and the n - 2 bands between rings 2 * n each, so 2 * n * (n -
    // 1) triangles and three times as many indices.
    for (int32_t n = 3; n <= 20; ++n) {
        const Mesh sphere = Sphere(1.0f, n);
        EXPECT_EQ(sphere.vertices.size(), static_cast<size_t>(n * n + 1)) << n;
        EXPECT_EQ(sphere.indices.size(), static_cast<size_t>(6 * n * (n - 1))) << n;
    }
}

TEST(GeometryTest, SphereMatchesTheRadiusTenFourSubdivisionTable)
{
    // 10 / sqrt 2 and 1 / sqrt 2, rounded to four places, which is why positions and normals get a
    // tolerance of 1e-4.
    const float s = 7.0711f, t = 0.7071f;
    struct Row {
        D3DXVECTOR3 position, normal;
        float u, v;
    };
    // Pole, three rings of five, pole. The fifth vertex of a ring repeats the first one's position
    // with u = 1 instead of 0, so a texture can run round the sphere without jumping back. The
    // poles have u = 0.5.
    const Row table[17] = {
        {{0, 0, 10}, {0, 0, 1}, 0.5f, 0},         {{-s, 0, s}, {-t, 0, t}, 0, 0.25f},
        {{0, -s, s}, {0, -t, t}, 0.25f, 0.25f},   {{s, 0, s}, {t, 0, t}, 0.5f, 0.25f},
        {{0, s, s}, {0, t, t}, 0.75f, 0.25f},     {{-s, 0, s}, {-t, 0, t}, 1, 0.25f},
        {{-10, 0, 0}, {-1, 0, 0}, 0, 0.5f},       {{0, -10, 0}, {0, -1, 0}, 0.25f, 0.5f},
        {{10, 0, 0}, {1, 0, 0}, 0.5f, 0.5f},      {{0, 10, 0}, {0, 1, 0}, 0.75f, 0.5f},
        {{-10, 0, 0}, {-1, 0, 0}, 1, 0.5f},       {{-s, 0, -s}, {-t, 0, -t}, 0, 0.75f},
        {{0, -s, -s}, {0, -t, -t}, 0.25f, 0.75f}, {{s, 0, -s}, {t, 0, -t}, 0.5f, 0.75f},
        {{0, s, -s}, {0, t, -t}, 0.75f, 0.75f},   {{-s, 0, -s}, {-t, 0, -t}, 1, 0.75f},
        {{0, 0, -10}, {0, 0, -1}, 0.5f, 1},
    };
    const Mesh sphere = Sphere(10.0f, 4);
    ASSERT_EQ(sphere.vertices.size(), 17u);
    for (size_t i = 0; i < 17; ++i) {
        const std::string what = "vertex " + std::to_string(i);
        ExpectNear3(sphere.vertices[i].position, table[i].position, 1e-4f, what);
        ExpectNear3(sphere.vertices[i].normal, table[i].normal, 1e-4f, what);
        // The texture coordinates are quarters, which floats hold exactly, so they are not given
        // the table's wider tolerance.
        EXPECT_FLOAT_EQ(sphere.vertices[i].texCoord.x, table[i].u) << what;
        EXPECT_FLOAT_EQ(sphere.vertices[i].texCoord.y, table[i].v) << what;
    }
    // The order is four triangles of the north cap, eight for each of the two bands, then four of
    // the south cap, 24 in all. The whole list is compared, so reordering triangles or starting
    // one at another corner fails even if the surface stays the same.
    const std::vector<uint16_t> triangles = {
        2, 0, 1,  3, 0,  2,  4,  0, 3,  1,  0,  4,  2,  1,  6,  2,  6,  7,  3,  2,  7,  3,  7,  8,
        4, 3, 8,  4, 8,  9,  5,  4, 9,  5,  9,  10, 7,  6,  11, 7,  11, 12, 8,  7,  12, 8,  12, 13,
        9, 8, 13, 9, 13, 14, 10, 9, 14, 10, 14, 15, 15, 14, 16, 14, 13, 16, 13, 12, 16, 12, 15, 16,
    };
    EXPECT_EQ(sphere.indices, triangles);
}

TEST(GeometryTest, SphereSeamCapsAndRadius)
{
    for (int32_t n : {3, 6, 14}) {
        const float radius = 20.833334f;
        const Mesh sphere = Sphere(radius, n);
        const size_t count = sphere.vertices.size();
        const std::string what = "n = " + std::to_string(n);
        const MeshVertex& first = sphere.vertices[1];
        // The first ring occupies vertices 1 to n + 1, so its closing duplicate is n + 1.
        const MeshVertex& seam = sphere.vertices[n + 1];
        ExpectNear3(first.position, seam.position, 1e-4f, what);
        EXPECT_EQ(first.texCoord.x, 0.0f) << what;
        EXPECT_EQ(seam.texCoord.x, 1.0f) << what;
        EXPECT_FLOAT_EQ(first.texCoord.y, 1.0f / n) << what;
        EXPECT_FLOAT_EQ(seam.texCoord.y, 1.0f / n) << what;

        // The cap's last triangle starts at index 3 * (n - 1). It closes on vertex 1 and not on
        // the duplicate n + 1: for n = 4 it is (1, 0, 4).
        const size_t north = 3 * (n - 1);
        EXPECT_EQ(sphere.indices[north], 1) << what;
        EXPECT_EQ(sphere.indices[north + 1], 0) << what;
        EXPECT_EQ(sphere.indices[north + 2], n) << what;
        // The south cap ends the list and does use the duplicate, vertex count - 2. For n = 4 with
        // 17 vertices the last triangle is (12, 15, 16).
        const size_t south = sphere.indices.size() - 3;
        EXPECT_EQ(sphere.indices[south], count - 1 - n) << what;
        EXPECT_EQ(sphere.indices[south + 1], count - 2) << what;
        EXPECT_EQ(sphere.indices[south + 2], count - 1) << what;

        for (const MeshVertex& vertex : sphere.vertices) {
            EXPECT_NEAR(D3DXVec3Length(&vertex.position), radius, 1e-4f) << what;
            // The sphere is centred on the origin, so the normal is the position divided by the
            // radius.
            ExpectNear3(vertex.normal, vertex.position * (1.0f / radius), 1e-5f, what);
        }
    }
}

TEST(GeometryTest, EveryTriangleFacesOutwards)
{
    for (int32_t n = 3; n <= 40; ++n)
        ExpectOutwardWinding(Sphere(20.833334f, n), "sphere " + std::to_string(n));
    struct Size {
        float a, b, c;
    };
    // The field's sizes (60 and 20 by 130 cells, plates, boxes, towers) and odd ones.
    const Size sizes[] = {{16.166666f, 16.166666f, 2.0f},
                          {16.166666f, 16.166666f, 16.166666f},
                          {16.166666f, 16.166666f, 100.0f},
                          {54.5f, 5.846154f, 100.0f},
                          {0.01f, 500.0f, 3.0f},
                          {10, 20, 30}};
    for (const Size& s : sizes) {
        const std::string what =
            std::to_string(s.a) + " " + std::to_string(s.b) + " " + std::to_string(s.c);
        ExpectOutwardWinding(Box(s.a, s.b, s.c), "box " + what);
        // The chamfer is added outside the given extents, so even 40 on a half extent of 2 doesn't
        // turn a face inside out.
        for (float d : {0.01f, 3.0f, 40.0f})
            ExpectOutwardWinding(ChamferedBox(s.a, s.b, s.c, d),
                                 "chamfered box " + what + " " + std::to_string(d));
    }
}

TEST(GeometryTest, BoxTable)
{
    const Mesh box = Box(10, 20, 30);
    struct Row {
        size_t index;
        D3DXVECTOR3 position, normal;
    };
    // The coordinates are the arguments themselves with a sign, so exact comparison works. The
    // three samples lie on the -z, +x and -y faces.
    const Row rows[] = {{0, {-10, 20, -30}, {0, 0, -1}},
                        {5, {10, 20, 30}, {1, 0, 0}},
                        {23, {-10, -20, -30}, {0, -1, 0}}};
    for (const Row& row : rows) {
        EXPECT_EQ(box.vertices[row.index].position, row.position) << row.index;
        EXPECT_EQ(box.vertices[row.index].normal, row.normal) << row.index;
    }
    const std::vector<uint16_t> triangles = {0,  1,  3,  1,  2,  3,  7,  4,  6,  6,  4,  5,
                                             8,  10, 11, 8,  9,  10, 12, 13, 15, 13, 14, 15,
                                             16, 17, 18, 16, 18, 19, 20, 23, 22, 22, 21, 20};
    EXPECT_EQ(box.indices, triangles);

    // Each corner three times, once per face that meets there, with that face's normal.
    for (float sx : {-10.0f, 10.0f})
        for (float sy : {-20.0f, 20.0f})
            for (float sz : {-30.0f, 30.0f}) {
                // The three face normals at a corner add up to its signs: (-10, 20, -30) must give
                // (-1, 1, -1). A normal from the wrong face would change the sum even with the
                // count still at 3.
                D3DXVECTOR3 normals{0, 0, 0};
                int count = 0;
                for (const MeshVertex& vertex : box.vertices)
                    if (vertex.position == D3DXVECTOR3(sx, sy, sz)) {
                        ++count;
                        normals = normals + vertex.normal;
                    }
                EXPECT_EQ(count, 3);
                EXPECT_EQ(normals, D3DXVECTOR3(sx / 10, sy / 20, sz / 30));
            }
    for (const MeshVertex& vertex : box.vertices)
        EXPECT_TRUE(vertex.texCoord.x == 0.0f && vertex.texCoord.y == 0.0f);
}

TEST(GeometryTest, ChamferedBoxTable)
{
    const float a = 10, b = 20, c = 30, d = 3;
    const Mesh box = ChamferedBox(a, b, c, d);
    // Each vertex is moved by d along its own face normal alone. The corner (-10, 20, -30) of the
    // -z face becomes (-10, 20, -33), and the faces keep their size while gaps open between them.
    EXPECT_EQ(box.vertices[0].position, D3DXVECTOR3(-10, 20, -33));
    EXPECT_EQ(box.vertices[4].position, D3DXVECTOR3(13, 20, -30));
    EXPECT_EQ(box.vertices[16].position, D3DXVECTOR3(-10, 23, 30));
    for (size_t k = 0; k < 24; ++k) {
        const MeshVertex& vertex = box.vertices[k];
        const D3DXVECTOR3 n = vertex.normal;
        // The normal lies along one axis, so two of the terms vanish and the rest is that face's
        // distance from the origin: 33 for vertex 0. The dot product checks that the vertex lies
        // on that plane.
        const float plane =
            std::fabs(n.x) * (a + d) + std::fabs(n.y) * (b + d) + std::fabs(n.z) * (c + d);
        EXPECT_FLOAT_EQ(Dot(vertex.position, n), plane) << k;
        EXPECT_LE(std::fabs(vertex.position.x), a + d);
        EXPECT_LE(std::fabs(vertex.position.y), b + d);
        EXPECT_LE(std::fabs(vertex.position.z), c + d);
    }

    // The bevel (0, 18, 1) at 45 degrees between -z and +y.
    D3DXVECTOR3 bevel = TriangleNormal(box, 12);
    D3DXVec3Normalize(&bevel, &bevel);
    ExpectNear3(bevel, D3DXVECTOR3(0, 0.70710678f, -0.70710678f), 1e-6f, "bevel");

    // The eight corners: equilateral, side d * sqrt 2, facing their octant.
    const D3DXVECTOR3 octants[8] = {{1, 1, -1},  {1, 1, 1},  {-1, 1, 1},  {-1, 1, -1},
                                    {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}};
    for (size_t k = 0; k < 8; ++k) {
        // The corners follow faces and bevels: 12 + 24 = 36. Their order must match the octants
        // table.
        const size_t t = 36 + k;
        for (int e = 0; e < 3; ++e) {
            const D3DXVECTOR3 edge = box.vertices[box.indices[3 * t + (e + 1) % 3]].position -
                                     box.vertices[box.indices[3 * t + e]].position;
            // Two vertices of a corner differ by d in two axes, such as (13, 20, 30) and (10, 23,
            // 30), so the side is 3 * sqrt 2 = 4.243.
            EXPECT_NEAR(D3DXVec3Length(&edge), d * std::sqrt(2.0f), 1e-5f) << "corner " << k;
        }
        D3DXVECTOR3 facing = TriangleNormal(box, t);
        D3DXVec3Normalize(&facing, &facing);
        // 0.57735027 is 1 / sqrt 3, which scales an octant's signs to unit length.
        ExpectNear3(facing, octants[k] * 0.57735027f, 1e-6f, "corner " + std::to_string(k));
    }

    // With no chamfer it is the plain box plus 32 triangles of no area.
    const Mesh flat = ChamferedBox(a, b, c, 0);
    const Mesh plain = Box(a, b, c);
    for (size_t k = 0; k < 24; ++k) {
        EXPECT_EQ(flat.vertices[k].position, plain.vertices[k].position) << k;
        EXPECT_EQ(flat.vertices[k].normal, plain.vertices[k].normal) << k;
    }
    // The range is the plain box's 36 indices, so just the start of the longer chamfered list is
    // compared. This ties both builders to the same face order.
    EXPECT_TRUE(std::equal(plain.indices.begin(), plain.indices.end(), flat.indices.begin()));
    for (size_t t = 12; t < 44; ++t) {
        // Without a chamfer the three vertices at a box corner coincide, so each of these
        // triangles has at least two equal corners. The cross product is then exactly zero and
        // needs no tolerance.
        const D3DXVECTOR3 n = TriangleNormal(flat, t);
        EXPECT_EQ(D3DXVec3Length(&n), 0.0f) << t;
    }
}

TEST(GeometryTest, QuadVertices)
{
    QuadVertex quad[4];
    ComputeQuad({-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, quad);
    // The lower vertices have v = 1 and the upper ones v = 0, since texture rows run down while y
    // runs up.
    const QuadVertex expected[4] = {{{-1, -1, 0}, {0, 1}},
                                    {{1, -1, 0}, {1, 1}},
                                    {{-1, 1, 0}, {0, 0}},
                                    {{1, 1, 0}, {1, 0}}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quad[k].position, expected[k].position) << k;
        EXPECT_EQ(quad[k].texCoord.x, expected[k].texCoord.x) << k;
        EXPECT_EQ(quad[k].texCoord.y, expected[k].texCoord.y) << k;
    }
    // Both strip triangles (0, 1, 2) and (1, 3, 2) are counter-clockwise on screen.
    auto ccw = [&](int i, int j, int k) {
        const D3DXVECTOR3 n =
            Cross(quad[j].position - quad[i].position, quad[k].position - quad[i].position);
        return n.z > 0;
    };
    EXPECT_TRUE(ccw(0, 1, 2));
    // A strip swaps two corners in each second triangle to keep the winding, so the one made of
    // vertices 1, 2 and 3 is tested as (1, 3, 2).
    EXPECT_TRUE(ccw(1, 3, 2));
}
