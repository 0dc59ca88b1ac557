/*
 * Carries out Direct3D 9 device calls on one GL context. Setters record their value first and pass
 * it to GL only when the context can be made current; draws check their arguments, have the vertex
 * layout applied, and then go to GL directly or through the split contexts. Present ends the
 * frame: overlay, capture, readback and showing happen there in a fixed order. The process-wide
 * Controls decide what is discarded, timed or captured. Surfaces, buffers, declarations and
 * programs are told apart from the device's current ones by the Forget methods, which drop the
 * device's pointer to them.
 */
#include "Device.h"

#include "Controls.h"
#include "D3DToGl.h"
#include "Direct3D9.h"
#include "GlContext.h"
#include "GlErrorLog.h"
#include "IndexBuffer.h"
#include "Overlay.h"
#include "Surface.h"
#include "Texture.h"
#include "VertexBuffer.h"
#include "VertexDeclaration.h"

#include <lumor/WinHooks.h>

#include <SDL.h>

#include <algorithm>
#include <utility>
#include <new>

namespace lg {

namespace {

// Effects bind units from 0 up; creation and uploads use one far above them.
constexpr GLenum kUploadUnit = GL_TEXTURE0 + 31;

}  // namespace

// --- Creation ---------------------------------------------------------------------------

HRESULT Device::Create(Direct3D9* direct3d, HWND window, D3DPRESENT_PARAMETERS* params,
                       Device** device)
{
    *device = nullptr;
    // A forced failure returns before the window or the parameters are touched; the caller's
    // device pointer is already null by then.
    if (const HRESULT forced = Controls::Get().createFailure; FAILED(forced))
        return forced;
    SDL_Window* native = static_cast<SDL_Window*>(lw::NativeWindow(window));
    if (native == nullptr)
        return D3DERR_INVALIDCALL;
    // SDL can only make a GL context for a window that was created with the OpenGL flag.
    if ((SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL) == 0)
        return D3DERR_NOTAVAILABLE;

    // Full screen is asked for first, so CompleteParams works on the window after that request.
    if (!params->Windowed)
        lw::SetFullScreen(window, true);
    if (!SwapChain::CompleteParams(native, *params))
        return D3DERR_INVALIDCALL;

    const bool debug = GlErrorLog::Enabled();
    SDL_GLContext context = lgl::CreateContext(native, debug);
    if (context == nullptr)
        return D3DERR_NOTAVAILABLE;
    if (debug)
        GlErrorLog::InstallDebugCallback();

    // The device owns the context from here on. If the allocation fails no destructor will run, so
    // the context is deleted by hand; if a later step fails, Release does it through the
    // destructor.
    Device* created = new (std::nothrow) Device(direct3d, window, native, context, *params);
    if (created == nullptr) {
        lgl::DeleteContext(context);
        return E_OUTOFMEMORY;
    }
    if (!created->CreateBackBuffer()) {
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    LG_GL_CHECK("CreateDevice");
    *device = created;
    return D3D_OK;
}

// The context must already be current, because the body makes GL calls straight away. Nothing here
// can report a failure, which is why the back buffer is made in a separate step.
Device::Device(Direct3D9* direct3d, HWND window, SDL_Window* native, void* context,
               const D3DPRESENT_PARAMETERS& params)
    : direct3d_(direct3d), window_(window), native_(native), context_(context), params_(params),
      width_(params.BackBufferWidth), height_(params.BackBufferHeight),
      renderStates_(params.EnableAutoDepthStencil != 0)
{
    direct3d_->AddRef();

    layout_.Create();
    // Render targets are stored top row first and clip y is flipped for it, which
    // mirrors winding: what is clockwise on the image is counter-clockwise to GL.
    gl.FrontFace(GL_CW);
    // GL starts with GL_LESS, which would reject a surface drawn again at the same depth.
    gl.DepthFunc(GL_LEQUAL);
    gl.BlendFunc(GL_ONE, GL_ZERO);
    // Direct3D's defaults, so GL agrees with them from the start; the rest are GL's own.
    renderStates_.Apply({D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_FILLMODE});
    swapChain_.ApplySwapInterval();
}

// The target is a plain pointer to the swap chain's surface, with no reference added. The scissor
// must cover the whole back buffer before ApplyScissor runs, since the constructor gives it no
// size.
bool Device::CreateBackBuffer()
{
    if (!swapChain_.Create(this, native_, params_))
        return false;
    renderTarget_ = swapChain_.GetBackBuffer();
    scissor_ = {0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    ApplyRenderTarget();
    ApplyScissor();
    return true;
}

Device::~Device()
{
    // The pointer in Controls is cleared first, so that no later readback call reaches a device
    // that is gone.
    Controls& controls = Controls::Get();
    if (controls.readbackDevice == this)
        controls.readbackDevice = nullptr;
    // GL objects can be deleted only while their context is current. When the window has gone, the
    // other branch lets go of them without GL calls, and deleting the context below ends their
    // life. The Direct3D object is released last, matching the reference the constructor took.
    if (MakeCurrent()) {
        split_.Stop();
        readback_.Release();
        overlay_.Release();
        swapChain_.Release();
        layout_.Release();
        LG_GL_CHECK("Device release");
    } else {
        split_.Stop(false);
        swapChain_.Forget();
        overlay_.Forget();
    }
    lgl::DeleteContext(static_cast<SDL_GLContext>(context_));
    direct3d_->Release();
}

bool Device::MakeCurrent()
{
    // The common case ends here without asking the window registry. Otherwise the handle must
    // still lead to the very window the context was made with; a null or a different one fails,
    // and the caller then makes no GL calls.
    if (SDL_GL_GetCurrentContext() == context_)
        return true;
    // The window may have gone before its device; ask the window registry anew.
    SDL_Window* native = static_cast<SDL_Window*>(lw::NativeWindow(window_));
    if (native == nullptr || native != native_)
        return false;
    return lgl::MakeCurrent(native_, static_cast<SDL_GLContext>(context_));
}

// --- State ------------------------------------------------------------------------------

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    switch (Controls::Get().capsProfile) {
    case CapsProfile::Real:
        caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
        caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
        break;
    case CapsProfile::Vs20WithInst:
    case CapsProfile::Vs20NoInst:
        caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
        caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
        break;
    case CapsProfile::Vs11Ps14:
        caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
        caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
        break;
    }
    // This value stands when the context cannot be made current, so the caps are filled in either
    // way.
    GLint maxSize = 4096;
    if (MakeCurrent())
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    caps->MaxTextureWidth = static_cast<DWORD>(maxSize);
    caps->MaxTextureHeight = static_cast<DWORD>(maxSize);
    caps->MaxStreams = VertexLayout::kStreams;
    caps->MaxPrimitiveCount = 0xFFFFF;
    // CreateIndexBuffer accepts 16-bit indices only, so 65535 is the highest vertex an index can
    // name.
    caps->MaxVertexIndex = 0xFFFF;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (!renderStates_.Holds(state))
        return D3DERR_INVALIDCALL;
    // The value is kept even when GL cannot be reached, so GetRenderState returns it and a later
    // ApplyAll can send it.
    renderStates_.Set(state, value);
    if (MakeCurrent())
        renderStates_.Apply(state);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || !renderStates_.Holds(state))
        return D3DERR_INVALIDCALL;
    *value = renderStates_.Get(state);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    Surface* const backBuffer = swapChain_.GetBackBuffer();
    if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || backBuffer == nullptr)
        return D3DERR_INVALIDCALL;
    // The caller receives its own reference and must release it.
    backBuffer->AddRef();
    *surface = backBuffer;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    if (index != 0 || surface == nullptr)
        return D3DERR_INVALIDCALL;
    Surface* target = static_cast<Surface*>(surface);
    // A surface of another device lives in another context, and one without a framebuffer cannot
    // be drawn into.
    if (target->GetDevice() != this || target->GetFramebuffer() == 0)
        return D3DERR_INVALIDCALL;
    // The open part ends before the target changes, so the GL work still queued is finished and
    // charged to the former target. The new target is noted afterwards, which puts it in the part
    // that draws into it.
    if (Controls::Get().timing == FrameTiming::Passes && !Controls::Get().discard) {
        EndFramePart(FramePart::Target, target);
        Controls::Get().NoteTarget(target->GetTexture(), target);
    }
    // No reference is taken; ForgetSurface has to be called before the surface goes, or this
    // pointer would outlive it.
    renderTarget_ = target;
    // Each texture ever set as a target is listed once, however often it is set; split draws are
    // handed this list.
    if (std::find(renderedTextures_.begin(), renderedTextures_.end(), target->GetTexture()) ==
        renderedTextures_.end())
        renderedTextures_.push_back(target->GetTexture());
    // Direct3D resets the scissor rectangle with the viewport.
    scissor_ = {0, 0, static_cast<LONG>(target->GetWidth()),
                static_cast<LONG>(target->GetHeight())};
    if (MakeCurrent()) {
        ApplyRenderTarget();
        ApplyScissor();
    }
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    // The rectangle is stored as given, even when inverted, so GetScissorRect returns the same
    // values; ApplyScissor does the clamping.
    scissor_ = *rect;
    if (MakeCurrent())
        ApplyScissor();
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect)
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

// With left 50 and right 20 the width becomes max(0, -30) = 0. A negative size would be a GL
// error, and GL would go on using the previous rectangle.
void Device::ApplyScissor()
{
    // Rows are stored top first, so the rectangle's y is GL's y; an inverted one clips all.
    gl.Scissor(scissor_.left, scissor_.top, std::max<LONG>(0, scissor_.right - scissor_.left),
               std::max<LONG>(0, scissor_.bottom - scissor_.top));
}

// Needs a target and a current context. GL_FRAMEBUFFER sets the draw and the read binding
// together, so code that moves only the read binding has to put it back, as ReadPixels does. The
// scissor is left to ApplyScissor.
void Device::ApplyRenderTarget()
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, renderTarget_->GetFramebuffer());
    // Direct3D resets the viewport to the whole target.
    gl.Viewport(0, 0, static_cast<GLsizei>(renderTarget_->GetWidth()),
                static_cast<GLsizei>(renderTarget_->GetHeight()));
    LG_GL_CHECK("SetRenderTarget");
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || renderTarget_ == nullptr)
        return D3DERR_NOTFOUND;
    renderTarget_->AddRef();
    *surface = renderTarget_;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD)
{
    if ((count != 0 && rects == nullptr) || renderTarget_ == nullptr)
        return D3DERR_INVALIDCALL;
    // Asking for a depth clear on a target without depth refuses the whole call, so the colour is
    // not cleared either.
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && !renderTarget_->HasDepth())
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_INVALIDCALL;
    // The arguments are checked before this, so a discarded clear reports the same errors as a
    // real one.
    if (Discarding())
        return D3D_OK;
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        const std::array<GLfloat, 4> rgba = GlColour(color);
        gl.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
        // Depth is clamped to 0..1: -0.5 clears to 0 and 1.5 clears to 1.
        gl.ClearDepth(z < 0.0f ? 0.0 : z > 1.0f ? 1.0 : static_cast<double>(z));
        // GL applies the depth mask to clears too; with writes off the depth buffer would keep its
        // old contents.
        gl.DepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask != 0) {
        if (count == 0) {
            // The scissor test, when on, clips the clear as it clips draws.
            gl.Clear(mask);
        } else {
            // GL clears no rectangles of its own, so each one is set as the scissor. If the
            // scissor test was already on, the two are intersected: a rectangle from x 0 to 100
            // under a scissor from 20 to 60 clears 20 to 60.
            const bool scissored = renderStates_.Get(D3DRS_SCISSORTESTENABLE) != 0;
            if (!scissored)
                gl.Enable(GL_SCISSOR_TEST);
            for (DWORD i = 0; i < count; ++i) {
                D3DRECT r = rects[i];
                if (scissored) {
                    r.x1 = std::max(r.x1, scissor_.left);
                    r.y1 = std::max(r.y1, scissor_.top);
                    r.x2 = std::min(r.x2, scissor_.right);
                    r.y2 = std::min(r.y2, scissor_.bottom);
                }
                // Rectangles that are empty, inverted or wholly outside the scissor are skipped; a
                // negative size would raise a GL error and the clear would hit the previous
                // rectangle.
                if (r.x2 <= r.x1 || r.y2 <= r.y1)
                    continue;
                // Rows are stored top first, so a rectangle's y is GL's y.
                gl.Scissor(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
                gl.Clear(mask);
            }
            if (!scissored)
                gl.Disable(GL_SCISSOR_TEST);
            // The loop has overwritten GL's scissor rectangle, so the device's own is put back for
            // the next draw.
            ApplyScissor();
        }
    }
    LG_GL_CHECK("Clear");
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    // Scenes do not nest, and EndScene needs an open one. The flag only pairs the two calls; the
    // draw methods do not look at it.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// The rectangles, window and region are ignored: the whole back buffer goes to the device's own
// window. The order matters, because the overlay has to be in the picture before capture and
// readback copy it, and showing comes last.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*)
{
    Surface* const backBuffer = swapChain_.GetBackBuffer();
    if (backBuffer == nullptr || !MakeCurrent())
        return D3DERR_INVALIDCALL;
    Controls& controls = Controls::Get();
    // The number is taken before any early return below, so a discarded frame uses one up too and
    // the numbers keep counting presents.
    const uint64_t frameIndex = controls.nextFrameIndex++;
    presented_ = true;
    // Taking the pointer out makes the picture last for one Present only. A picture whose size
    // differs from the back buffer's is dropped, and the frame then goes on as if none had been
    // set.
    const uint8_t* const picture = std::exchange(controls.presentPicture, nullptr);
    if (picture && controls.presentPictureWidth == width_ &&
        controls.presentPictureHeight == height_) {
        BindTextureForUpload(backBuffer->GetTexture());
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                         static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE, picture);
    } else if (controls.discard) {
        // A discarded frame without a picture ends here, with no overlay, capture, readback or
        // showing. One with a picture goes on, so it can be shown while drawing is discarded.
        return D3D_OK;
    }
    // Read once, so that the parts opened and closed below stay matched. The overlay and capture
    // count towards the readback part.
    const bool timeParts = controls.timing == FrameTiming::Passes;
    if (timeParts)
        EndFramePart(FramePart::Readback, nullptr);
    if (Overlay::Get().Active())
        DrawOverlay();
    if (controls.presentCapture &&
        ReadPixels(backBuffer, controls.frame, controls.frameWidth, controls.frameHeight))
        controls.frameReady = true;
    if (controls.readbackDepth != 0 && !controls.discard)  // a shown picture is not drawn here
        StartReadback(frameIndex);
    if (timeParts)
        EndFramePart(FramePart::Present, nullptr);
    if (controls.presentToWindow)
        swapChain_.Show(renderStates_.Get(D3DRS_SCISSORTESTENABLE) != 0);
    // Closing a part already waits for GL. When only whole frames are timed nothing else does, so
    // the wait is made here to keep a frame's GL work from running into the next.
    if (timeParts)
        EndFramePart(FramePart::Host, nullptr);
    else if (controls.timing == FrameTiming::Frames)
        gl.Finish();
    // The steps above may leave another framebuffer bound, so the current target is bound again
    // for the next frame's draws; this also resets the viewport.
    ApplyRenderTarget();
    LG_GL_CHECK("Present");
    return D3D_OK;
}

void Device::DrawOverlay()
{
    if (overlay_.Draw(GetBackBufferSurface()->GetFramebuffer(), width_, height_, kUploadUnit))
        RestoreDrawState();
}

void Device::RestoreDrawState()
{
    // The program goes straight to GL, because UseProgram would see an unchanged number and return
    // without binding it. The context must be current.
    gl.UseProgram(program_);
    layout_.Bind();
    gl.BlendFunc(GL_ONE, GL_ZERO);
    renderStates_.ApplyAll();
    ApplyScissor();
    ApplyRenderTarget();
}

bool Device::SplitsDraw(D3DPRIMITIVETYPE type, GLsizei instances)
{
    // Set-up draws stay on one context, so start-up and the first frame cost what they did.
    if (!presented_)
        return false;
    // Zero means the number of contexts has not been asked for yet. It is worked out on the first
    // draw after a Present, from the pixel count of the back buffer, multiplied in 64 bits.
    if (splitRequested_ == 0)
        splitRequested_ = SplitFrame::Requested(int64_t{width_} * height_);
    if (splitRequested_ < 2)
        return false;
    // Start is tried once. If it fails, the request drops to 1, and every later draw returns at
    // the check above without trying again. Even when it succeeds, a draw with fewer instances
    // than contexts stays whole: 3 instances are not split over 4 contexts.
    if (!splitTried_) {
        splitTried_ = true;
        if (!split_.Start(native_, context_, splitRequested_))
            splitRequested_ = 1;
        // Start made and let go of contexts; the device's own is current again, but GL
        // state bound to this context is untouched.
        if (splitRequested_ < 2)
            return false;
    }
    // The merge keeps what the depth test would keep: opaque draws that write depth and
    // test it, into a target with depth, on nothing else.
    return type == D3DPT_TRIANGLELIST && instances >= split_.Contexts() &&
           renderTarget_ != nullptr && renderTarget_->HasDepth() &&
           renderTarget_ != swapChain_.GetBackBuffer() &&
           renderStates_.Get(D3DRS_ZENABLE) != D3DZB_FALSE &&
           renderStates_.Get(D3DRS_ALPHABLENDENABLE) == 0 &&
           renderStates_.Get(D3DRS_STENCILENABLE) == 0 && layout_.SlicesInstances();
}

void Device::EndFramePart(FramePart next, const void* target)
{
    // Waiting for GL before the clocks are read charges queued work to the part that issued it. If
    // the context cannot be made current, the part is still closed, without the wait.
    if (MakeCurrent())
        gl.Finish();
    Controls::Get().EndPart(next, target);
}

bool Device::Discarding() const
{
    const Controls& controls = Controls::Get();
    // Off-screen discarding starts only after the first Present, so targets filled during set-up
    // still get their contents. Draws into the back buffer are kept unless everything is
    // discarded.
    return controls.discard ||
           (controls.discardOffscreen && presented_ && renderTarget_ != swapChain_.GetBackBuffer());
}

void Device::StartReadback(uint64_t index)
{
    Controls& controls = Controls::Get();
    // One device at a time holds the readback frames. When another takes over, the former one's
    // frames are dropped first, so frames of two devices are never waiting together.
    if (controls.readbackDevice != this) {
        if (controls.readbackDevice != nullptr)
            controls.readbackDevice->DropReadback();
        controls.readbackDevice = this;
    }
    readback_.Start(GetBackBufferSurface()->GetFramebuffer(), width_, height_, index,
                    controls.readbackDepth);
    LG_GL_CHECK("readback start");
}

bool Device::TakeReadback(std::vector<uint8_t>& rgba, UINT& width, UINT& height, uint64_t& index)
{
    const Controls& controls = Controls::Get();
    // Whether a frame is due is asked first, so a call with nothing to take does not switch
    // contexts.
    if (!readback_.HasDue(controls.readbackDepth, controls.flushedBelow) || !MakeCurrent())
        return false;
    const bool taken =
        readback_.Take(controls.readbackDepth, controls.flushedBelow, rgba, width, height, index);
    LG_GL_CHECK("readback take");
    return taken;
}

void Device::DropReadback()
{
    readback_.Drop();
}

// --- Resources ----------------------------------------------------------------------------

HRESULT Device::CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL,
                                   IDirect3DVertexBuffer9** buffer, HANDLE*)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    // Starts as null, so a Create that fails without setting it hands null to the caller.
    VertexBuffer* created = nullptr;
    const HRESULT hr = VertexBuffer::Create(this, length, &created);
    *buffer = created;
    return hr;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL,
                                  IDirect3DIndexBuffer9** buffer, HANDLE*)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The draw call reads GL_UNSIGNED_SHORT and counts two bytes to an index, so no other index
    // format can be accepted.
    if (format != D3DFMT_INDEX16)
        return D3DERR_INVALIDCALL;
    IndexBuffer* created = nullptr;
    const HRESULT hr = IndexBuffer::Create(this, length, &created);
    *buffer = created;
    return hr;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL, IDirect3DTexture9** texture, HANDLE*)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    Texture* created = nullptr;
    const HRESULT hr = Texture::Create(this, width, height, levels, usage, format, &created);
    *texture = created;
    return hr;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** declaration)
{
    if (declaration == nullptr)
        return D3DERR_INVALIDCALL;
    VertexDeclaration* created = nullptr;
    const HRESULT hr = VertexDeclaration::Create(this, elements, &created);
    *declaration = created;
    return hr;
}

// --- Streams and draws --------------------------------------------------------------------

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    layout_.SetDeclaration(static_cast<VertexDeclaration*>(declaration));
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf)
{
    return layout_.SetFVF(fvf);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride)
{
    VertexBuffer* vertices = static_cast<VertexBuffer*>(buffer);
    // A buffer's GL name means something only in its own device's context. Null passes this check
    // and is handed on to the layout.
    if (vertices != nullptr && vertices->GetDevice() != this)
        return D3DERR_INVALIDCALL;
    return layout_.SetStream(stream, vertices, offset, stride);
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting)
{
    return layout_.SetStreamFrequency(stream, setting);
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices)
{
    IndexBuffer* buffer = static_cast<IndexBuffer*>(indices);
    if (buffer != nullptr && buffer->GetDevice() != this)
        return D3DERR_INVALIDCALL;
    layout_.SetIndices(buffer);
    return D3D_OK;
}

bool Device::PrepareDraw(bool indexed, bool instanced)
{
    // The layout is applied only once everything else holds, since that step needs the current
    // context. A program number of 0 means none is in use, and the draw is refused.
    if (program_ == 0 || renderTarget_ == nullptr || !layout_.IsComplete(indexed) || !MakeCurrent())
        return false;
    layout_.Apply(instanced);
    return true;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT,
                                     UINT startIndex, UINT primCount)
{
    UINT indexCount = 0;
    // A list of 10 triangles takes 30 indices, a strip of 10 takes 12. The test for zero is needed
    // for strips, where no triangles would still come to 2 indices.
    if (!VertexCount(type, primCount, indexCount) || primCount == 0)
        return D3DERR_INVALIDCALL;
    const VertexLayout::Instancing instancing = layout_.GetInstancing();
    const bool instanced = instancing.on;
    const GLsizei instances = instancing.count;
    IndexBuffer* indices = layout_.GetIndices();
    // Two bytes to an index, so 600 bytes hold 300: starting at 290 with 4 listed triangles would
    // need 302 and is refused. The sum is taken in 64 bits, so a large start cannot wrap round and
    // pass.
    if (indices == nullptr ||
        static_cast<uint64_t>(startIndex) + indexCount > indices->GetSize() / 2 ||
        !PrepareDraw(true, instanced))
        return D3DERR_INVALIDCALL;
    if (Discarding())
        return D3D_OK;
    // Instances multiply the count: 12 triangles drawn 100 times add 1200. Strips add nothing
    // here.
    Controls::Get().CountTriangles(type == D3DPT_TRIANGLELIST
                                       ? uint64_t{primCount} *
                                             static_cast<uint64_t>(instanced ? instances : 1)
                                       : 0);
    // With an index buffer bound, GL takes this pointer as a byte offset into it: index 30 is byte
    // 60.
    const void* first = reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2);
    const GLenum mode = GlPrimitive(type);
    const GLsizei count = static_cast<GLsizei>(indexCount);
    if (instanced && SplitsDraw(type, instances)) {
        // The split contexts do not share this one's state, so the draw carries the program,
        // render states, scissor and size with it. The texture list and the layout are passed as
        // pointers to the device's own members and must not change during the call.
        SplitFrame::Draw draw;
        draw.program = program_;
        draw.states = renderStates_;
        draw.scissor = scissor_;
        draw.width = renderTarget_->GetWidth();
        draw.height = renderTarget_->GetHeight();
        D3DSURFACE_DESC desc{};
        renderTarget_->GetDesc(&desc);
        draw.floats = desc.Format == D3DFMT_A32B32G32R32F;
        draw.mode = mode;
        draw.count = count;
        draw.firstIndex = static_cast<uintptr_t>(startIndex) * 2;
        draw.baseVertex = baseVertex;
        draw.instances = instances;
        draw.target = renderTarget_->GetFramebuffer();
        draw.rendered = &renderedTextures_;
        draw.layout = &layout_;
        split_.DrawSplit(draw);
        ++Controls::Get().splitDraws;
        // The split draw may leave this context's bindings changed, so the whole draw state is set
        // again.
        RestoreDrawState();
    } else if (instanced)
        gl.DrawElementsInstancedBaseVertex(mode, count, GL_UNSIGNED_SHORT, first, instances,
                                           baseVertex);
    else
        gl.DrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT, first, baseVertex);
    LG_GL_CHECK("DrawIndexedPrimitive");
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primCount)
{
    UINT vertexCount = 0;
    if (!VertexCount(type, primCount, vertexCount) || primCount == 0)
        return D3DERR_INVALIDCALL;
    // Every vertex read must lie inside its stream's buffer.
    if (!layout_.HoldsVertices(startVertex, vertexCount) || !PrepareDraw(false, false))
        return D3DERR_INVALIDCALL;
    // Discarding comes after the checks, so a bad draw still fails while drawing is off.
    if (Discarding())
        return D3D_OK;
    Controls::Get().CountTriangles(
        type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP ? primCount : 0);
    gl.DrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex),
                  static_cast<GLsizei>(vertexCount));
    LG_GL_CHECK("DrawPrimitive");
    return D3D_OK;
}

// --- Backend ------------------------------------------------------------------------------

void Device::UseProgram(GLuint program)
{
    if (program == program_)
        return;
    // The number is kept even when the context cannot be made current; the early return above then
    // treats this program as the one in use.
    program_ = program;
    if (MakeCurrent())
        gl.UseProgram(program);
}

void Device::ForgetProgram(GLuint program)
{
    // GL may give a deleted program's number to a new one, and UseProgram would then take the new
    // program for the one already bound. After this, draws are refused until a program is set.
    if (program_ == program)
        UseProgram(0);
}

void Device::BindTextureForUpload(GLuint texture)
{
    // The upload unit stays active afterwards, so the caller's texture calls act on it and the
    // bindings on the effects' units are left alone.
    gl.ActiveTexture(kUploadUnit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
}

void Device::BindCopyBuffer(GLuint buffer)
{
    // This target takes no part in drawing. Binding an index buffer to GL_ELEMENT_ARRAY_BUFFER
    // instead would change the vertex array that is bound.
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer);
}

bool Device::ReadPixels(const Surface* surface, std::vector<uint8_t>& rgba, UINT& width,
                        UINT& height)
{
    if (surface == nullptr || surface->GetFramebuffer() == 0 || !MakeCurrent())
        return false;
    width = surface->GetWidth();
    height = surface->GetHeight();
    // Four bytes to a pixel, multiplied as size_t; the pack alignment of 1 below keeps the rows
    // without padding. Targets are stored top row first, so the rows come out in that order with
    // no flip.
    rgba.resize(static_cast<size_t>(width) * height * 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, surface->GetFramebuffer());
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.data());
    // Only the read binding was moved, so only that is returned to the current target.
    if (renderTarget_ != nullptr)
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, renderTarget_->GetFramebuffer());
    LG_GL_CHECK("ReadSurface");
    return true;
}

void Device::ForgetSurface(const Surface* surface)
{
    if (renderTarget_ == surface) {
        Surface* const backBuffer = swapChain_.GetBackBuffer();
        // When the current target goes, drawing falls back to the back buffer with a full scissor.
        // When the back buffer itself goes there is no target left, and Clear and the draws refuse
        // until one is set.
        renderTarget_ = surface != backBuffer ? backBuffer : nullptr;
        if (renderTarget_ != nullptr) {
            scissor_ = {0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
            if (MakeCurrent()) {
                ApplyRenderTarget();
                ApplyScissor();
            }
        }
    }
}

void Device::ForgetVertexBuffer(const void* buffer)
{
    layout_.ForgetVertexBuffer(buffer);
}

void Device::ForgetIndexBuffer(const void* buffer)
{
    layout_.ForgetIndexBuffer(buffer);
}

void Device::ForgetDeclaration(const VertexDeclaration* declaration)
{
    layout_.ForgetDeclaration(declaration);
}

}  // namespace lg
