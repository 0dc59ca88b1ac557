// One instanced draw of an object pass split over K GL contexts of one share group. The
// device's own context draws the first slice of the instances into the target; each of
// K-1 workers, a context on a thread of its own, draws a later slice into colour and
// depth targets of its own, cleared, with a stencil bit marking what it covered. A merge
// pass on the device's context then lays the slices over the target in order, each pixel
// by the pass's depth test, so the result is what one context drawing every instance in
// order leaves. Worth it on a software rasterizer, where a context's vertex work and
// binning run on the thread that draws and its raster threads wait for them.
//
// llvmpipe (Mesa 22.3) lets the contexts of a process draw at once only with care: a
// context that binds a texture looks through the scenes of every context of the process,
// unlocked, while their own threads may be filling or recycling them, and one that reads
// a list being rebuilt runs past its end. So each split draw has two phases. In the
// first, one context at a time sets up its slice and draws the slice's first triangle,
// which binds everything the slice uses; nothing else is in GL but fence waits. In the
// second, every context draws its slice at once, with nothing left to bind. A device
// whose workers must wait for its work draws its whole slice in its turn instead, while
// they wait.
#pragma once

#include "Gl.h"
#include "RenderStates.h"

#include <lumor/D3D9.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct SDL_Window;

namespace lg {

class VertexLayout;

class SplitFrame {
public:
    // The contexts for frames of `pixels`: the hook's count when it is set, else
    // LUMOR_SPLIT_CONTEXTS, else the default for the cores this process may use. 1 keeps
    // every draw on the device's context.
    static int Requested(int64_t pixels);
    // The count unless one is asked for, from the cores and a frame's pixels.
    static int Default(int cores, int64_t pixels);

    SplitFrame() = default;
    ~SplitFrame();
    SplitFrame(const SplitFrame&) = delete;
    SplitFrame& operator=(const SplitFrame&) = delete;

    // Makes `contexts` - 1 workers sharing the current context, `context` on `window`,
    // which is current again on return. False, with nothing made, when the driver lacks
    // what the merge needs or a context cannot be had.
    bool Start(SDL_Window* window, void* context, int contexts);
    // Joins the workers and deletes their contexts, and with `deviceCurrent` the merge's
    // objects in the device's context, current again on return; without it (the device's
    // window is gone) those are left to go with that context.
    void Stop(bool deviceCurrent = true);
    int Contexts() const { return static_cast<int>(workers_.size()) + 1; }

    // One indexed instanced draw, its state as the device's context holds it.
    struct Draw {
        GLuint program = 0;
        RenderStates states{true};
        RECT scissor{};
        UINT width = 0;
        UINT height = 0;
        bool floats = false;  // the target holds RGBA32F, else RGBA8
        GLuint target = 0;    // the device's framebuffer drawn into
        // Textures the device has drawn into: a slice that reads one waits for the
        // device's work before it.
        const std::vector<GLuint>* rendered = nullptr;
        GLenum mode = GL_TRIANGLES;
        GLsizei count = 0;
        uintptr_t firstIndex = 0;  // in bytes
        GLint baseVertex = 0;
        GLsizei instances = 0;
        const VertexLayout* layout = nullptr;
    };
    // Draws `draw` split over the contexts into the target bound on the device's context,
    // with its program, vertex array and render states applied. The device puts its
    // draw state back afterwards.
    void DrawSplit(const Draw& draw);

private:
    struct Target {
        GLuint key = 0;  // the device's framebuffer it stands in for
        UINT width = 0;
        UINT height = 0;
        bool floats = false;
        // Made on the device's context, before the draw that first needs them: a texture
        // made while other contexts draw would have them all bind their textures anew.
        GLuint colour = 0;
        GLuint depthStencil = 0;
        GLuint stencilView = 0;  // the depth-stencil texture read as its stencil
        GLuint framebuffer = 0;  // the worker's own, made on its first draw into it
        bool complete = false;
    };
    struct Worker {
        SDL_Window* window = nullptr;
        void* context = nullptr;
        std::thread thread;
        GLuint vertexArray = 0;
        std::deque<Target> targets;  // one per target, size and format; kept in place
        // Set by the device's thread, read by the worker's under the lock.
        const Draw* draw = nullptr;
        Target* target = nullptr;  // of this draw
        GLsync ready = nullptr;    // the device's work before the draw, when the draw reads it
        GLsync merged = nullptr;   // the last merge from this worker's target for the draw's
        GLint firstInstance = 0;
        GLsizei instances = 0;
        std::array<GLuint, 8> textures{};
        std::array<GLuint, 8> samplers{};
        uint64_t job = 0;
        uint64_t prepared = 0;  // the last job whose first phase is done
        uint64_t done = 0;
        const Target* drawn = nullptr;
        bool started = false;
        bool quit = false;
    };

    void Run(Worker& worker);
    // The first phase, alone in GL: false when the slice cannot be drawn here.
    bool PrepareSlice(Worker& worker);
    void DrawSlice(Worker& worker);
    Target* TargetFor(Worker& worker, const Draw& draw);
    bool CreateMerge();
    void Merge(const Worker& worker);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    // Held by a worker for all its GL work but the second phase's.
    std::mutex alone_;
    uint64_t job_ = 0;
    uint64_t go_ = 0;  // the last job whose second phase may start
    // For each framebuffer of the device: a fence after the last merge from the workers'
    // targets for it, which they wait on before drawing into those again.
    std::vector<std::pair<GLuint, GLsync>> merged_;
    GLuint mergeProgram_ = 0;
    GLuint mergeVertexArray_ = 0;
    GLuint sliceVertexArray_ = 0;  // a slice drawn here when its worker could not
};

}  // namespace lg
