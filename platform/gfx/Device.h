// The Direct3D-9-shaped device: one GL 3.3 core context on the device window, the draw
// state of the calls Lumor makes, and the draws. Its parts keep the rest: the swap chain
// the offscreen back buffer (stored top row first), the vertex layout the streams, the
// overlay renderer the host's overlay. Bindings hold no references; a resource tells the
// device when it goes.
#pragma once

#include "Gl.h"
#include "OverlayRenderer.h"
#include "ReadbackRing.h"
#include "RefCounted.h"
#include "RenderStates.h"
#include "SplitFrame.h"
#include "SwapChain.h"
#include "VertexLayout.h"

#include <lumor/D3D9.h>
#include <lumor/GfxHooks.h>

#include <vector>

struct SDL_Window;

namespace lg {

class Direct3D9;
class Surface;
class VertexDeclaration;

class Device final : public RefCounted<IDirect3DDevice9> {
public:
    static HRESULT Create(Direct3D9* direct3d, HWND window, D3DPRESENT_PARAMETERS* params,
                          Device** device);

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
                    const void* dirtyRegion) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                 UINT numVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primCount) override;

    // --- Backend --------------------------------------------------------------------
    // Makes this device's context current unless it already is. False when the
    // window is gone; the caller then skips its GL work.
    bool MakeCurrent();
    UINT GetWidth() const { return width_; }
    UINT GetHeight() const { return height_; }
    GLuint GetDepthBuffer() const { return swapChain_.GetDepthBuffer(); }
    Surface* GetBackBufferSurface() const { return swapChain_.GetBackBuffer(); }

    // The effect pass program draws use (0: none, draws are refused).
    void UseProgram(GLuint program);
    void ForgetProgram(GLuint program);
    // Binds a texture for creation or upload on a unit no effect uses.
    void BindTextureForUpload(GLuint texture);
    void BindCopyBuffer(GLuint buffer);

    // Reads a surface with a framebuffer as RGBA rows, top row first.
    bool ReadPixels(const Surface* surface, std::vector<uint8_t>& rgba, UINT& width, UINT& height);
    void ForgetSurface(const Surface* surface);
    void ForgetVertexBuffer(const void* buffer);
    void ForgetIndexBuffer(const void* buffer);
    void ForgetDeclaration(const VertexDeclaration* declaration);

    // The readback ring (see GfxHooks.h): the oldest frame when it is due, and dropping
    // what is pending when the ring changes.
    bool TakeReadback(std::vector<uint8_t>& rgba, UINT& width, UINT& height, uint64_t& index);
    void DropReadback();

private:
    Device(Direct3D9* direct3d, HWND window, SDL_Window* native, void* context,
           const D3DPRESENT_PARAMETERS& params);
    ~Device() override;

    bool CreateBackBuffer();
    void ApplyRenderTarget();
    // True when every input of a draw is there; sets the vertex layout when it changed.
    bool PrepareDraw(bool indexed, bool instanced);
    void ApplyScissor();
    void StartReadback(uint64_t index);
    // Frame timing: ends the open part (after glFinish) and opens the next one.
    void EndFramePart(FramePart next, const void* target);
    // Discard mode, or the offscreen discard while the target is not the back buffer.
    bool Discarding() const;
    void DrawOverlay();
    // Puts back the GL state of this device's render states and bindings after a
    // renderer of its own (the overlay's) has changed it.
    void RestoreDrawState();
    // True when an instanced draw of `instances` goes over the split contexts, which are
    // started on the first such draw after set-up.
    bool SplitsDraw(D3DPRIMITIVETYPE type, GLsizei instances);

    Direct3D9* direct3d_;
    HWND window_;
    SDL_Window* native_;
    void* context_;
    D3DPRESENT_PARAMETERS params_;
    UINT width_;
    UINT height_;

    SwapChain swapChain_;
    Surface* renderTarget_ = nullptr;
    GLuint program_ = 0;
    bool inScene_ = false;
    bool presented_ = false;  // a frame has been presented: set-up is over

    RECT scissor_{};
    RenderStates renderStates_;
    VertexLayout layout_;

    ReadbackRing readback_;
    OverlayRenderer overlay_;

    SplitFrame split_;
    std::vector<GLuint> renderedTextures_;  // textures drawn into, for the split's order
    int splitRequested_ = 0;                // 0: not yet read; 1: one context
    bool splitTried_ = false;
};

}  // namespace lg
