// The GL library's mutable state: one record, made on first use and never
// destroyed (the EGL display is never terminated here: Mesa tears it down
// itself when the process exits). The display is set up once, by the first
// displayReady(), and only read after that; the libraries likewise; the rest
// is lock-free. Any task. Each soft context keeps all of its own state
// (soft_context.h); nothing of it is here.
// What a thread has current (its context, its bound API) is thread-local and
// not part of it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/processor_features.h"
#include "tinygl/egl_setup.h"  // EGL and GL first: glext.h needs them
#include "tinygl/worker_process.h"

#include <GL/glext.h>

namespace platform::tinygl {

// Framebuffer-object entries are looked up through EGL: they are not part
// of the GL 1.x ABI that libGL exports.
struct FramebufferEntries {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
};

// The one EGL display of the process (egl_setup.cpp).
struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool surfaceless = false;  // EGL_KHR_surfaceless_context: contexts need no surface
    FramebufferEntries fb{};
    bool ok = false;
};

// The constant texel's stand-ins (constant_texel.cpp). Everything the texel sampled at the coordinate depends on. No padding:
// compared byte for byte (a coordinate's bits, so -0 and 0 differ).
struct ConstantTexelKey {
    GLint source, filter, wrapS, wrapT, internalFormat, width, height, unused;
    uint64_t generation;
    GLfloat coord[4];
};
static_assert(sizeof(ConstantTexelKey) == 8 * sizeof(GLint) + sizeof(uint64_t) + 4 * sizeof(GLfloat));

// The stand-in each context holds, by its EGL context. A context destroyed
// and a new one given the same handle has no texture of the name, which
// makeStandIn checks, so an entry outliving its context does no harm.
struct ConstantTexelMade {
    EGLContext context;
    ConstantTexelKey key;
};
// `mutex` guards `made`; the rest is lock-free.
struct ConstantTexelState {
    std::atomic<uint64_t> generation{1};
    std::atomic<bool> nameTaken{false};
    std::atomic<int> enabled{-1};  // -1 until the environment is read
    std::atomic<int> llvmpipe{-1};  // -1 until the renderer is asked
    std::atomic<long> draws{0};
    std::mutex mutex;
    std::vector<ConstantTexelMade> made;
};

// EGL's and OpenGL's libraries (mesa_libraries.cpp): loaded once, under
// `once`, and only read after.
struct MesaLibrariesState {
    std::once_flag once;
    void* egl = nullptr;
    void* gl = nullptr;
    std::string why;  // why they could not be loaded
    std::atomic<bool> loaded{false};
    std::atomic<bool> keepDrivers{false};
};

struct TinyGLState {
    // The renderer asked for (renderers.cpp): -2 until the environment is
    // read, -1 for none, else a Renderer; whether EGL offers a hardware
    // renderer: -1 until asked.
    std::atomic<int> rendererAsked{-2};
    std::atomic<int> hardwareRenderer{-1};
    // The soft renderer's build of its pixel loops (soft_simd.cpp).
    platform::SimdChoice softSimd;
    // Whether the soft renderer draws a strip's pairs of triangles as one
    // where it may (off only for tests that compare both ways).
    std::atomic<bool> softQuads{true};
    MesaLibrariesState mesaLibraries;
    std::once_flag displayOnce;
    Display display;  // written once, under displayOnce
    std::atomic<uint64_t> nextContextId{1};  // EglContext ids, never reused
    std::atomic<int> contextSerials{0};  // the journal's ctxN (tinygl.cpp)
    std::atomic<bool> parallelTaken{false};  // one context at a time draws on workers
    std::atomic<int> framesWanted{0};  // workers for parallel frames, 0: none
    std::atomic<bool> workersInProcesses{true};  // worker processes, else threads
    std::atomic<void (*)()> lostWorker{nullptr};  // told when a worker process is lost (frame_workers.h)
    // Worker processes started ahead of the first frame and not yet taken
    // (frame_workers.cpp), under prestartedMutex; any left at the end of the
    // process end with it (their socket closes).
    std::mutex prestartedMutex;
    std::vector<std::unique_ptr<WorkerProcess>> prestarted;
    std::atomic<int> packInvert{-1};  // GL_MESA_pack_invert offered; -1 until asked (tinygl.cpp)
    ConstantTexelState constantTexel;
};

// The one record; any task.
TinyGLState& state();

}  // namespace platform::tinygl
