// Direct3D-9-shaped drawing API implemented over OpenGL 3.3 core.
// Only what Lumor calls, with the Direct3D names, values and meanings. Objects are
// reference-counted: every Create* or Get* that hands out an object adds a reference
// the caller gives up with Release().
#pragma once

#include <lumor/Win.h>

#include <cstdint>

using HRESULT = int32_t;
using INT = int;
using D3DCOLOR = DWORD;

// Success and failure are told by the sign, so a code with the top bit set is a failure; the cast
// makes an unsigned 0x8876086C negative before the comparison.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// The first character lands in the lowest byte: 'I', 'N', 'S', 'T' gives 0x49 | 0x4E << 8 | 0x53
// << 16 | 0x54 << 24. Each goes through BYTE first, as a negative char would otherwise spill ones
// into the higher bytes.
#define MAKEFOURCC(a, b, c, d)                                                                     \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |  \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |                                            \
     (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

// The underlying type is fixed to DWORD so that four-character codes fit beside the small numbers.
// Texture::Create accepts just the two 8-bit colour formats and the float one.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_D16 = 80,
    D3DFMT_D24S8 = 75,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_INST = MAKEFOURCC('I', 'N', 'S', 'T'),  // 0x54534E49, the instancing switch
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1 };
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
// A list takes 3 vertices per primitive, so 10 triangles need 30; a strip shares edges and needs
// 10 + 2 = 12.
enum D3DPRIMITIVETYPE : DWORD { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };

constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DPRESENTFLAG_DEVICECLIP = 4;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr DWORD D3DUSAGE_RENDERTARGET = 1;
constexpr DWORD D3DUSAGE_WRITEONLY = 8;
constexpr DWORD D3DCLEAR_TARGET = 1;
constexpr DWORD D3DCLEAR_ZBUFFER = 2;
constexpr DWORD D3DCLEAR_STENCIL = 4;

// Fixed-function vertex formats (only as vertex layouts; there is no fixed pipeline).
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_NORMAL = 0x010;
// Bits 8 to 11 hold a number of coordinate sets, not a flag per set: 0x300 >> 8 is 3. Combining
// these values does not add them, as TEX1 | TEX3 is still 0x300.
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX3 = 0x300;

// The two top bits of a stream frequency say what the stream carries, and the lower 30 hold a
// count. D3DSTREAMSOURCE_INDEXEDDATA | 100 on stream 0 asks for 100 instances;
// D3DSTREAMSOURCE_INSTANCEDATA | 1 on another stream moves that one on once per instance.
constexpr UINT D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
constexpr UINT D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_CULLMODE = 22,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_STENCILENABLE = 52,
    D3DRS_LIGHTING = 137,
    D3DRS_POINTSIZE = 154,
    D3DRS_SCISSORTESTENABLE = 174,  // FALSE by default; clips draws and clears
};
constexpr DWORD D3DZB_FALSE = 0;
constexpr DWORD D3DZB_TRUE = 1;
constexpr DWORD D3DFILL_SOLID = 3;
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;

// The major number sits above the minor, so versions of one shader kind compare as plain numbers:
// D3DVS_VERSION(3, 0) is 0xFFFE0300, above D3DVS_VERSION(2, 0) at 0xFFFE0200. The high word tells
// vertex from pixel shaders.
#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((major) << 8) | (minor))
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((major) << 8) | (minor))

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    // For the swap chain, 0 means the drawable width of the window in pixels, and more than 16384
    // is refused; the height follows the same rule on its own.
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    // Nonzero makes the swap chain add a depth renderbuffer of the back buffer's size; with 0 its
    // depth buffer name stays 0.
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// The capability fields Lumor reads.
struct D3DCAPS9 {
    DWORD VertexShaderVersion;
    DWORD PixelShaderVersion;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxStreams;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
};

// Texture::GetLevelDesc fills this by position, so reordering the fields would mix up their
// values.
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width;
    UINT Height;
};

struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// Vertex declarations.
enum D3DDECLTYPE : BYTE {
    // The float types are numbered by component count less one, and the vertex layout computes
    // sizes from that, so the numbering must stay: FLOAT2 is 1, thus 4 * (1 + 1) = 8 bytes.
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    // Carried by the end marker; on a real element VertexDeclaration::Create refuses it, as it
    // lies above D3DDECLTYPE_D3DCOLOR.
    D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
enum D3DDECLUSAGE : BYTE {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_COLOR = 10,
};
// One vertex attribute: the stream it comes from, its byte offset within a vertex of that stream,
// and the usage that ties it to a shader input. Initializers fill it by position, so the field
// order matters.
struct D3DVERTEXELEMENT9 {
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    // Tells apart several elements of one usage: VertexLayout::SetFVF numbers its texture
    // coordinate sets from 0 here.
    BYTE UsageIndex;
};
// Readers recognise the end by Stream 0xFF alone. Being a braced list, this serves as an
// initializer or the right side of an assignment, not as a general expression.
#define D3DDECL_END()                                                                              \
    {                                                                                              \
        0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0                                                       \
    }
// The end marker is not counted, so a full list takes 65 entries.
constexpr UINT MAXD3DDECLLENGTH = 64;

// --- Objects ---------------------------------------------------------------------
class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so a holder of an interface pointer cannot delete it and has to call Release.
    virtual ~IUnknown() = default;
};

class IDirect3DDevice9;
class IDirect3DSurface9;

class IDirect3DResource9 : public IUnknown {};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    // The size is that of the level, not of the texture: level 2 of 256 x 64 reports 64 x 16.
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The count as creation settled it: a 256 x 256 texture that is no render target, asked for
    // with 0 levels, reports 9.
    virtual DWORD GetLevelCount() = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // size 0 locks the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual UINT GetSize() = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual UINT GetSize() = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    // elements nullptr: only the count (end marker included) is written.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DDevice9 : public IUnknown {
public:
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    // Pixels outside the rectangle (in the render target's pixels, top row 0) are left
    // alone by draws and clears while D3DRS_SCISSORTESTENABLE is TRUE. SetRenderTarget
    // resets it to the whole new target.
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    virtual HRESULT GetScissorRect(RECT* rect) = 0;
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Blits the back buffer to the device window, scaled to its current size.
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
                            const void* dirtyRegion) = 0;

    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  HANDLE* shared) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration) = 0;

    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    // An FVF and a declaration take each other's place in the vertex layout, which uses the one
    // set last.
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // The vertex layout has streams 0 to 3 and refuses higher ones. The offset is in bytes and is
    // added to each element's own.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                    UINT stride) = 0;
    virtual HRESULT SetStreamSourceFreq(UINT stream, UINT setting) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    // baseVertex is added to each index before the vertex is fetched, so index 5 with baseVertex
    // 100 reads vertex 105.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                         UINT numVertices, UINT startIndex, UINT primCount) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primCount) = 0;
};

class IDirect3D9 : public IUnknown {
public:
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat) = 0;
    // Fails with a code, never a crash, when no GL 3.3 core context can be had.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** device) = 0;
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// The description text of a result code (never null).
const char* DXGetErrorDescription(HRESULT hr);
