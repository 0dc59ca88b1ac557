/*
 * Builds a latitude-longitude sphere and uploads it. Vertices run from the +z pole through n - 1
 * rings to the -z pole, and the index arithmetic relies on that order. Each ring has n + 1
 * vertices, because the seam point is stored twice, with u = 0 and u = 1.
 */
#include "geometry/MakeSphere.h"

#include "geometry/MeshUpload.h"

#include <cassert>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

void ComputeSphere(float radius, int32_t n, std::vector<MeshVertex>& vertices,
                   std::vector<uint16_t>& indices)
{
    vertices.clear();
    indices.clear();
    // Beyond 255 the vertices no longer fit 16-bit indices; callers pass 6 or 14.
    assert(n >= 0 && n <= 255);
    // Also guards builds without asserts: both vectors stay empty, and UploadMesh then creates no
    // buffers. At 255 there are 65026 vertices; 256 would need index 65536.
    if (n < 0 || n > 255)
        return;

    vertices.push_back({{0.0f, 0.0f, radius}, {0.0f, 0.0f, 1.0f}, {0.5f, 0.0f}});
    for (int32_t i = 1; i < n; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(n);
        const float theta = v * kPi;
        const double sinTheta = std::sin(static_cast<double>(theta));
        const double cosTheta = std::cos(static_cast<double>(theta));
        for (int32_t j = 0; j <= n; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(n);
            // Runs from -pi to pi, which puts the seam on the -x side.
            const float phi = u * kTwoPi - kPi;
            MeshVertex vertex;
            vertex.position = {
                static_cast<float>(radius * sinTheta * std::cos(static_cast<double>(phi))),
                static_cast<float>(radius * sinTheta * std::sin(static_cast<double>(phi))),
                static_cast<float>(radius * cosTheta)};
            D3DXVec3Normalize(&vertex.normal, &vertex.position);
            vertex.texCoord = {u, v};
            vertices.push_back(vertex);
        }
    }
    vertices.push_back({{0.0f, 0.0f, -radius}, {0.0f, 0.0f, -1.0f}, {0.5f, 1.0f}});

    const int32_t count = static_cast<int32_t>(vertices.size());
    if (n == 0)
        return;
    auto add = [&](int32_t a, int32_t b, int32_t c) {
        indices.push_back(static_cast<uint16_t>(a));
        indices.push_back(static_cast<uint16_t>(b));
        indices.push_back(static_cast<uint16_t>(c));
    };
    // North cap: closes on column 0 of ring 1, not on the seam column.
    for (int32_t i = 0; i < n; ++i)
        add(i == n - 1 ? 1 : i + 2, 0, i + 1);
    // The n - 1 rings leave n - 2 bands. The upper ring starts at base + 1 and the lower at base +
    // n + 2: for n = 6, band 1 has base 7, and its first triangles are 9, 8, 15 and 9, 15, 16.
    for (int32_t band = 0; band + 3 <= n; ++band) {
        const int32_t base = (n + 1) * band;
        for (int32_t j = 0; j < n; ++j) {
            add(base + j + 2, base + j + 1, base + n + j + 2);
            add(base + j + 2, base + n + j + 2, base + n + j + 3);
        }
    }
    // South cap: runs from the seam column back and closes on it.
    for (int32_t k = 0; k < n; ++k)
        add(count - 2 - k, k == n - 1 ? count - 2 : count - 3 - k, count - 1);
}

void MakeSphere(IDirect3DVertexBuffer9** vertexBuffer, IDirect3DIndexBuffer9** indexBuffer,
                uint32_t* vertexCount, uint32_t* triangleCount, float radius, int32_t subdivisions)
{
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    ComputeSphere(radius, subdivisions, vertices, indices);
    UploadMesh(vertexBuffer, indexBuffer, vertexCount, triangleCount, vertices.data(),
               vertices.size(), indices.data(), indices.size(), 0);
}
