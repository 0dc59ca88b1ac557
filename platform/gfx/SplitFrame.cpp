#include "SplitFrame.h"

#include "Controls.h"
#include "GlContext.h"
#include "GlErrorLog.h"
#include "GlProgram.h"
#include "VertexLayout.h"

#include <SDL.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lg {

namespace {

// Beyond GL 3.3 core: texture storage and views read a depth-stencil texture's stencil
// in the merge, and fences order the contexts. Loaded here alone, so the device still
// runs where a driver lacks them, on one context.
struct SplitGl {
    PFNGLFENCESYNCPROC FenceSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC ClientWaitSync = nullptr;
    PFNGLDELETESYNCPROC DeleteSync = nullptr;
    PFNGLTEXSTORAGE2DPROC TexStorage2D = nullptr;
    PFNGLTEXTUREVIEWPROC TextureView = nullptr;
    PFNGLSTENCILFUNCPROC StencilFunc = nullptr;
    PFNGLSTENCILOPPROC StencilOp = nullptr;
    PFNGLSTENCILMASKPROC StencilMask = nullptr;
    PFNGLCLEARSTENCILPROC ClearStencil = nullptr;
    PFNGLCOLORMASKPROC ColorMask = nullptr;
    PFNGLFLUSHPROC Flush = nullptr;

    bool Load()
    {
        auto load = [](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
                SDL_GL_GetProcAddress(name));
            return entry != nullptr;
        };
        return load(FenceSync, "glFenceSync") && load(ClientWaitSync, "glClientWaitSync") &&
               load(DeleteSync, "glDeleteSync") && load(TexStorage2D, "glTexStorage2D") &&
               load(TextureView, "glTextureView") && load(StencilFunc, "glStencilFunc") &&
               load(StencilOp, "glStencilOp") && load(StencilMask, "glStencilMask") &&
               load(ClearStencil, "glClearStencil") && load(ColorMask, "glColorMask") &&
               load(Flush, "glFlush");
    }
};

SplitGl splitGl;

bool HasExtension(const char* name)
{
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* extension =
            reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension != nullptr && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

// Waits on the CPU: a server wait orders nothing between contexts of a software driver.
void Wait(GLsync fence)
{
    while (splitGl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) ==
           GL_TIMEOUT_EXPIRED) {
    }
}

void DrawInstances(const SplitFrame::Draw& draw, GLsizei instances,
                   GLsizei count = std::numeric_limits<GLsizei>::max())
{
    gl.DrawElementsInstancedBaseVertex(draw.mode, std::min(count, draw.count), GL_UNSIGNED_SHORT,
                                       reinterpret_cast<const void*>(draw.firstIndex), instances,
                                       draw.baseVertex);
}

// The slice's first triangle, which the slice then draws again over itself to the same
// pixels: it binds the textures, constants and programs the slice uses, so drawing the
// slice binds nothing.
void DrawFirstTriangle(const SplitFrame::Draw& draw)
{
    DrawInstances(draw, 1, 3);
}

constexpr int kMaxContexts = 16;
// The units the merge reads from; effects bind from 0 up and uploads use 31.
constexpr GLuint kMergeUnit = 28;
// Effects bind their textures from unit 0; a slice binds what these hold.
constexpr GLuint kEffectUnits = 8;

const char* const kMergeVertex = R"(#version 330 core
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
    gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

// A slice's pixel where it drew anything, at its depth; the pass's depth test then lets
// it win only where drawing it after the earlier slices would have.
const char* const kMergePixel = R"(#version 330 core
uniform sampler2D sliceColour;
uniform sampler2D sliceDepth;
uniform usampler2D sliceCover;
out vec4 colour;
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);
    if (texelFetch(sliceCover, at, 0).r == 0u)
        discard;
    gl_FragDepth = texelFetch(sliceDepth, at, 0).r;
    colour = texelFetch(sliceColour, at, 0);
}
)";

}  // namespace

int SplitFrame::Default(int, int64_t)
{
    // One context until the split pays on the machines measured (see lumor bench --play).
    return 1;
}

int SplitFrame::Requested(int64_t pixels)
{
    const int forced = Controls::Get().splitContexts;
    if (forced > 0)
        return std::min(forced, kMaxContexts);
    const char* text = std::getenv("LUMOR_SPLIT_CONTEXTS");
    if (text == nullptr || *text == '\0') {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return std::clamp(Default(cores, pixels), 1, kMaxContexts);
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1)
        return 1;
    return static_cast<int>(std::min<long>(value, kMaxContexts));
}

SplitFrame::~SplitFrame()
{
    Stop();
}

bool SplitFrame::Start(SDL_Window* window, void* context, int contexts)
{
    Stop();
    if (contexts < 2 || !splitGl.Load() || !HasExtension("GL_ARB_texture_view") ||
        !HasExtension("GL_ARB_stencil_texturing") || !CreateMerge())
        return false;
    window_ = window;
    context_ = context;
    for (int i = 1; i < contexts; ++i) {
        auto worker = std::make_unique<Worker>();
        // A hidden window of its own: a surface is current on one thread at a time.
        worker->window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (worker->window != nullptr) {
            lgl::SetContextAttributes(GlErrorLog::Enabled());
            SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
            worker->context = SDL_GL_CreateContext(worker->window);
            SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        }
        lgl::MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
        if (worker->context == nullptr) {
            if (worker->window != nullptr)
                SDL_DestroyWindow(worker->window);
            Stop();
            return false;
        }
        workers_.push_back(std::move(worker));
    }
    // Made current on their own threads (the main thread let go of them above), which
    // have set their contexts up before the device draws again.
    for (auto& worker : workers_) {
        Worker* raw = worker.get();
        raw->thread = std::thread([this, raw] { Run(*raw); });
    }
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] {
        return std::all_of(workers_.begin(), workers_.end(),
                           [](const auto& worker) { return worker->started; });
    });
    return true;
}

void SplitFrame::Stop(bool deviceCurrent)
{
    {
        std::lock_guard lock(mutex_);
        for (auto& worker : workers_)
            worker->quit = true;
    }
    wake_.notify_all();
    // Every thread is out of GL before a context goes.
    for (auto& worker : workers_)
        if (worker->thread.joinable())
            worker->thread.join();
    for (auto& worker : workers_) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(worker->context));
        SDL_DestroyWindow(worker->window);
    }
    // The merge's objects and the workers' textures go with the device's context when its
    // window went first.
    if (deviceCurrent && context_ != nullptr &&
        lgl::MakeCurrent(window_, static_cast<SDL_GLContext>(context_))) {
        for (const auto& worker : workers_)
            for (const Target& target : worker->targets) {
                GLuint textures[3] = {target.colour, target.depthStencil, target.stencilView};
                gl.DeleteTextures(3, textures);
            }
        for (const auto& [target, fence] : merged_)
            if (fence != nullptr)
                splitGl.DeleteSync(fence);
        if (mergeProgram_ != 0)
            gl.DeleteProgram(mergeProgram_);
        if (mergeVertexArray_ != 0)
            gl.DeleteVertexArrays(1, &mergeVertexArray_);
        if (sliceVertexArray_ != 0)
            gl.DeleteVertexArrays(1, &sliceVertexArray_);
    }
    workers_.clear();
    merged_.clear();
    mergeProgram_ = 0;
    mergeVertexArray_ = 0;
    sliceVertexArray_ = 0;
    job_ = 0;
    go_ = 0;
    context_ = nullptr;
    window_ = nullptr;
}

bool SplitFrame::CreateMerge()
{
    const GLuint vertex = lgl::CompileShader(GL_VERTEX_SHADER, kMergeVertex);
    const GLuint pixel = lgl::CompileShader(GL_FRAGMENT_SHADER, kMergePixel);
    if (vertex != 0 && pixel != 0)
        mergeProgram_ = lgl::LinkProgram(vertex, pixel);
    if (vertex != 0)
        gl.DeleteShader(vertex);
    if (pixel != 0)
        gl.DeleteShader(pixel);
    if (mergeProgram_ == 0)
        return false;
    GLint program = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    gl.UseProgram(mergeProgram_);
    gl.Uniform1i(gl.GetUniformLocation(mergeProgram_, "sliceColour"), kMergeUnit);
    gl.Uniform1i(gl.GetUniformLocation(mergeProgram_, "sliceDepth"), kMergeUnit + 1);
    gl.Uniform1i(gl.GetUniformLocation(mergeProgram_, "sliceCover"), kMergeUnit + 2);
    gl.UseProgram(static_cast<GLuint>(program));
    gl.GenVertexArrays(1, &mergeVertexArray_);
    gl.GenVertexArrays(1, &sliceVertexArray_);
    return true;
}

void SplitFrame::Run(Worker& worker)
{
    {
        std::lock_guard alone(alone_);
        if (SDL_GL_MakeCurrent(worker.window, static_cast<SDL_GLContext>(worker.context)) == 0) {
            gl.GenVertexArrays(1, &worker.vertexArray);
            // The device's fixed state (see Device's constructor).
            gl.FrontFace(GL_CW);
            gl.DepthFunc(GL_LEQUAL);
        }
    }
    {
        std::lock_guard lock(mutex_);
        worker.started = true;
    }
    finished_.notify_all();
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return worker.quit || worker.job != seen; });
            if (worker.quit)
                break;
            seen = worker.job;
        }
        // A wait only waits: it neither binds nor draws, so it needs no turn.
        worker.drawn = nullptr;
        if (worker.ready != nullptr)
            Wait(worker.ready);
        // The device's last merge from this target has read it before it is drawn again.
        if (worker.merged != nullptr)
            Wait(worker.merged);
        bool drawable = false;
        {
            std::lock_guard alone(alone_);
            drawable = PrepareSlice(worker);
        }
        {
            std::unique_lock lock(mutex_);
            worker.prepared = seen;
            finished_.notify_all();
            wake_.wait(lock, [&] { return go_ == seen; });
        }
        if (drawable)
            DrawSlice(worker);
        {
            std::lock_guard lock(mutex_);
            worker.done = seen;
        }
        finished_.notify_all();
    }
    std::lock_guard alone(alone_);
    for (const Target& target : worker.targets)
        if (target.framebuffer != 0)
            gl.DeleteFramebuffers(1, &target.framebuffer);
    if (worker.vertexArray != 0)
        gl.DeleteVertexArrays(1, &worker.vertexArray);
    SDL_GL_MakeCurrent(worker.window, nullptr);
}

SplitFrame::Target* SplitFrame::TargetFor(Worker& worker, const Draw& draw)
{
    const UINT width = draw.width;
    const UINT height = draw.height;
    const bool floats = draw.floats;
    for (Target& target : worker.targets)
        if (target.key == draw.target && target.width == width && target.height == height &&
            target.floats == floats)
            return &target;
    Target& target = worker.targets.emplace_back(Target{draw.target, width, height, floats});
    const GLsizei w = static_cast<GLsizei>(width);
    const GLsizei h = static_cast<GLsizei>(height);
    GLuint textures[3] = {};
    gl.GenTextures(3, textures);
    target.colour = textures[0];
    target.depthStencil = textures[1];
    target.stencilView = textures[2];
    // A unit no effect binds, so the device's draw state stands.
    gl.ActiveTexture(GL_TEXTURE0 + kMergeUnit);
    gl.BindTexture(GL_TEXTURE_2D, target.colour);
    splitGl.TexStorage2D(GL_TEXTURE_2D, 1, floats ? GL_RGBA32F : GL_RGBA8, w, h);
    gl.BindTexture(GL_TEXTURE_2D, target.depthStencil);
    splitGl.TexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, w, h);
    splitGl.TextureView(target.stencilView, GL_TEXTURE_2D, target.depthStencil, GL_DEPTH24_STENCIL8,
                        0, 1, 0, 1);
    gl.BindTexture(GL_TEXTURE_2D, target.stencilView);
    gl.TexParameteri(GL_TEXTURE_2D, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
    // An integer texture with a filter that blends is incomplete, and reads as zero.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return &target;
}

bool SplitFrame::PrepareSlice(Worker& worker)
{
    const Draw& draw = *worker.draw;
    Target& target = *worker.target;
    if (worker.vertexArray == 0 || worker.instances == 0)
        return false;
    if (target.framebuffer == 0) {
        gl.GenFramebuffers(1, &target.framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.colour,
                                0);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                target.depthStencil, 0);
        target.complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!target.complete)
        return false;
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.Viewport(0, 0, static_cast<GLsizei>(draw.width), static_cast<GLsizei>(draw.height));
    // Depth and stencil cleared whole; the colour is not, since the merge reads it only
    // where the stencil says the slice drew.
    gl.Disable(GL_SCISSOR_TEST);
    splitGl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    splitGl.StencilMask(0xFF);
    gl.ClearDepth(1.0);
    splitGl.ClearStencil(0);
    gl.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    draw.states.ApplyAll();
    const RECT& s = draw.scissor;
    gl.Scissor(s.left, s.top, std::max<LONG>(0, s.right - s.left),
               std::max<LONG>(0, s.bottom - s.top));
    gl.Enable(GL_STENCIL_TEST);
    splitGl.StencilFunc(GL_ALWAYS, 1, 0xFF);
    splitGl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Bound afresh: a program's uniforms are shared, but a context sees that they changed
    // only when it binds the program.
    gl.UseProgram(0);
    gl.UseProgram(draw.program);
    for (GLuint unit = 0; unit < kEffectUnits; ++unit) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.BindTexture(GL_TEXTURE_2D, worker.textures[unit]);
        gl.BindSampler(unit, worker.samplers[unit]);
    }
    // A vertex array made afresh: a buffer the device's context filled anew may have new
    // storage, which another context sees only when its array is set up from nothing.
    gl.DeleteVertexArrays(1, &worker.vertexArray);
    gl.GenVertexArrays(1, &worker.vertexArray);
    draw.layout->ApplyTo(worker.vertexArray, static_cast<UINT>(worker.firstInstance));
    DrawFirstTriangle(draw);
    return true;
}

void SplitFrame::DrawSlice(Worker& worker)
{
    const Draw& draw = *worker.draw;
    DrawInstances(draw, worker.instances);
    gl.Disable(GL_STENCIL_TEST);
    GLsync drawn = splitGl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    Wait(drawn);
    splitGl.DeleteSync(drawn);
    worker.drawn = worker.target;
    LG_GL_CHECK("split slice");
}

void SplitFrame::DrawSplit(const Draw& draw)
{
    const int contexts = Contexts();
    std::array<GLuint, 8> textures{};
    std::array<GLuint, 8> samplers{};
    for (GLuint unit = 0; unit < kEffectUnits; ++unit) {
        GLint texture = 0;
        GLint sampler = 0;
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        gl.GetIntegerv(GL_SAMPLER_BINDING, &sampler);
        textures[unit] = static_cast<GLuint>(texture);
        samplers[unit] = static_cast<GLuint>(sampler);
    }
    std::vector<Target*> targets(workers_.size());
    for (size_t i = 0; i < workers_.size(); ++i)
        targets[i] = TargetFor(*workers_[i], draw);
    // A slice that reads what the device drew, such as the shadow map a colour pass
    // reads, starts when that is done; one that does not starts at once, while the
    // device still rasterizes the frame before. The flush makes the buffers just filled
    // the workers' too.
    bool readsRendered = false;
    for (GLuint texture : textures)
        readsRendered = readsRendered || (texture != 0 && draw.rendered != nullptr &&
                                          std::find(draw.rendered->begin(), draw.rendered->end(),
                                                    texture) != draw.rendered->end());
    GLsync ready = readsRendered ? splitGl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    splitGl.Flush();
    auto merged = std::find_if(merged_.begin(), merged_.end(),
                               [&](const auto& entry) { return entry.first == draw.target; });
    if (merged == merged_.end()) {
        merged_.emplace_back(draw.target, nullptr);
        merged = merged_.end() - 1;
    }
    auto first = [&](int slice) {
        return static_cast<GLint>(int64_t{draw.instances} * slice / contexts);
    };
    // When the workers wait for the device's work, the device draws its whole slice while
    // they wait, holding the turn; else it draws with them, its first phase done before
    // any worker is in GL.
    const bool deviceFirst = ready != nullptr;
    std::unique_lock alone(alone_, std::defer_lock);
    if (deviceFirst)
        alone.lock();
    else if (first(1) > 0)
        DrawFirstTriangle(draw);
    uint64_t job = 0;
    {
        std::lock_guard lock(mutex_);
        job = ++job_;
        for (int i = 1; i < contexts; ++i) {
            Worker& worker = *workers_[static_cast<size_t>(i - 1)];
            worker.draw = &draw;
            worker.target = targets[static_cast<size_t>(i - 1)];
            worker.ready = ready;
            worker.merged = merged->second;
            worker.firstInstance = first(i);
            worker.instances = first(i + 1) - first(i);
            worker.textures = textures;
            worker.samplers = samplers;
            worker.job = job;
        }
    }
    wake_.notify_all();
    if (deviceFirst) {
        if (first(1) > 0)
            DrawInstances(draw, first(1));
        splitGl.Flush();
        alone.unlock();
    }
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] {
            return std::all_of(workers_.begin(), workers_.end(),
                               [&](const auto& worker) { return worker->prepared == job; });
        });
        go_ = job;
    }
    wake_.notify_all();
    if (!deviceFirst) {
        if (first(1) > 0)
            DrawInstances(draw, first(1));
        // The first slice rasterizes while the others are drawn.
        splitGl.Flush();
    }
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] {
            return std::all_of(workers_.begin(), workers_.end(),
                               [&](const auto& worker) { return worker->done == job; });
        });
    }
    if (ready != nullptr)
        splitGl.DeleteSync(ready);

    // In order; a slice its worker could not draw is drawn here in its place, so the
    // picture is whole whatever failed.
    for (const auto& worker : workers_) {
        if (worker->instances == 0)
            continue;
        if (worker->drawn != nullptr) {
            Merge(*worker);
            continue;
        }
        gl.UseProgram(draw.program);
        draw.states.ApplyAll();
        draw.layout->ApplyTo(sliceVertexArray_, static_cast<UINT>(worker->firstInstance));
        DrawInstances(draw, worker->instances);
    }
    // Every worker is done with the last fence; this one follows the merges just made.
    if (merged->second != nullptr)
        splitGl.DeleteSync(merged->second);
    merged->second = splitGl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    splitGl.Flush();
    LG_GL_CHECK("split merge");
}

void SplitFrame::Merge(const Worker& worker)
{
    gl.UseProgram(mergeProgram_);
    gl.BindVertexArray(mergeVertexArray_);
    gl.Disable(GL_CULL_FACE);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.ActiveTexture(GL_TEXTURE0 + kMergeUnit);
    gl.BindTexture(GL_TEXTURE_2D, worker.drawn->colour);
    gl.BindSampler(kMergeUnit, 0);
    gl.ActiveTexture(GL_TEXTURE0 + kMergeUnit + 1);
    gl.BindTexture(GL_TEXTURE_2D, worker.drawn->depthStencil);
    gl.BindSampler(kMergeUnit + 1, 0);
    gl.ActiveTexture(GL_TEXTURE0 + kMergeUnit + 2);
    gl.BindTexture(GL_TEXTURE_2D, worker.drawn->stencilView);
    gl.BindSampler(kMergeUnit + 2, 0);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace lg
