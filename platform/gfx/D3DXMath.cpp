// The right-handed D3DX helpers with Direct3D's conventions: row vectors (p x M),
// row-major storage with the translation in the fourth row, clip depth 0..1.
#include <lumor/D3DX9.h>

#include <cmath>

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = r == c ? 1.0f : 0.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // out may alias a or b.
    D3DXMATRIX product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] +
                              a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
    *out = product;
    return out;
}

// The camera looks down its own -z axis, so zaxis points from the target back to the eye. With eye
// (0,0,5), at (0,0,0) and up (0,1,0), the axes come out as x, y and z, the last row is (0,0,-5,1),
// and the target lands at view z -5.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up)
{
    D3DXVECTOR3 zaxis = *eye - *at;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVECTOR3 xaxis;
    // When `up` is parallel to the view direction this product is zero and stays zero through
    // normalizing, so the x and y columns of the matrix vanish.
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    // Needs no normalizing: zaxis and xaxis are perpendicular unit vectors.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *out = {{{xaxis.x, yaxis.x, zaxis.x, 0.0f, xaxis.y, yaxis.y, zaxis.y, 0.0f, xaxis.z, yaxis.z,
              zaxis.z, 0.0f, -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye),
              -D3DXVec3Dot(&zaxis, eye), 1.0f}}};
    return out;
}

// Clip w becomes -z, the distance in front of the eye. With zNear 1 and zFar 3 both depth terms
// are -1.5: z -1 gives 0 / 1 = 0, and z -3 gives 3 / 3 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                       float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    *out = {{{xScale, 0.0f, 0.0f, 0.0f, 0.0f, yScale, 0.0f, 0.0f, 0.0f, 0.0f, zFar / (zNear - zFar),
              -1.0f, 0.0f, 0.0f, zNear * zFar / (zNear - zFar), 0.0f}}};
    return out;
}

// Clip w stays 1, so size does not change with distance; view z -zNear maps to depth 0 and -zFar
// to 1.
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float width, float height, float zNear, float zFar)
{
    *out = {{{2.0f / width, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / height, 0.0f, 0.0f, 0.0f, 0.0f,
              1.0f / (zNear - zFar), 0.0f, 0.0f, 0.0f, zNear / (zNear - zFar), 1.0f}}};
    return out;
}

// out may be v itself, as in the look-at helper: the new vector is complete before it is assigned.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    const float length = D3DXVec3Length(v);
    // A zero vector stays zero, as in D3DX, instead of turning into NaNs.
    if (length == 0.0f)
        *out = {0.0f, 0.0f, 0.0f};
    else
        *out = {v->x / length, v->y / length, v->z / length};
    return out;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v)
{
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

// The size is the furthest end of an element in the stream, so gaps count and order does not
// matter. The list must end with the 0xFF stream marker, which stops the loop.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* elements, DWORD stream)
{
    UINT size = 0;
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        if (e->Stream != stream || e->Type > D3DDECLTYPE_D3DCOLOR)
            continue;
        // FLOAT1 to FLOAT4 have the values 0 to 3, hence one float more than the value: FLOAT3 is
        // 2 and takes 12 bytes.
        const UINT bytes = e->Type == D3DDECLTYPE_D3DCOLOR ? 4u : 4u * (e->Type + 1u);
        if (e->Offset + bytes > size)
            size = e->Offset + bytes;
    }
    return size;
}
