// Renderer and loop figures: for two window sizes, the time of the audio
// analysis (grid and motion update), of one whole frame and of a bare frame
// (clear, finish, copy) as the floor; and the heap allocations that one frame
// makes. Runs headless. Prints figures; asserts nothing.
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "address_map.h"
#include "app/settings.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "dos/dos_internal.h"
#include "graphics.h"
#include "graphics/present_hooks.h"
#include "host/sample_buffer.h"
#include "intuition/intuition_internal.h"
#include "recorder/recorder.h"
#include "support/backends.h"
#include "support/usable_cores.h"
#include "tinygl.h"
#include "tinygl/frame_workers.h"
#include "tinygl/worker_process_entry.h"
#include "vis/audio_analysis.h"
#include "vis/event_loop.h"
#include "vis/frame_renderer.h"

// Allocation counting: every operator new and every malloc family call of
// the process (on any thread) while `counting` is set. A malloc called from
// this executable's code is ours (the program, the platform, the C++
// library's inline code); one called from a shared library is the GL
// driver's or another library's. Every operator new is ours.
extern "C" char __executable_start;
extern "C" char etext;
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<bool> counting{false};
std::atomic<long> newCount{0};
std::atomic<long> ourMallocCount{0};
std::atomic<long> libraryMallocCount{0};

inline void countMalloc(const void* caller) {
    if (!counting.load(std::memory_order_relaxed)) return;
    const bool ours = caller >= static_cast<const void*>(&__executable_start) &&
                      caller < static_cast<const void*>(&etext);
    (ours ? ourMallocCount : libraryMallocCount).fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t size) {
    countMalloc(__builtin_return_address(0));
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    countMalloc(__builtin_return_address(0));
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    countMalloc(__builtin_return_address(0));
    return __libc_realloc(p, size);
}
extern "C" void free(void* p) { __libc_free(p); }

void* operator new(size_t size) {
    if (counting.load(std::memory_order_relaxed)) newCount.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }

namespace {
using Clock = std::chrono::steady_clock;

// A loud, changing signal in the host's layout (big-endian 16-bit).
alignas(4) std::array<UBYTE, SAMPLE_VALUES * 2> sampleBytes;

void fillSamples(int frame) {
    for (ULONG i = 0; i < SAMPLE_VALUES; ++i) {
        const double v = 20000.0 * std::sin(0.05 * double(i) + 0.3 * frame);
        PutBE16(&sampleBytes[i * 2], UWORD(WORD(v)));
    }
}

template <typename Body>
double microsecondsPer(int iterations, Body body) {
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
}

// Heap allocations over ten runs of `body`: ours (operator new and malloc
// from our code) and the libraries'.
constexpr int kAllocationRuns = 10;
struct Allocations {
    long ours, libraries;
    double oursPerRun() const { return double(ours) / kAllocationRuns; }
    double librariesPerRun() const { return double(libraries) / kAllocationRuns; }
};
template <typename Body>
Allocations allocationsPer(Body body) {
    newCount = 0;
    ourMallocCount = 0;
    libraryMallocCount = 0;
    counting = true;
    for (int i = 0; i < kAllocationRuns; ++i) body();
    counting = false;
    return {newCount.load() + ourMallocCount.load(), libraryMallocCount.load()};
}

void bareFrame() {
    GLContext* gl = displaySurface.context;
    glClearColor(gl, 0.0f, 0.0f, 0.0f, 1.0f);
    glClear(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinishFrame(gl);
    WaitBlit();
    BltBitMapRastPort(displaySurface.bitmap, 0, 0, displaySurface.window->RPort, 0, 0, settings.width, settings.height,
                      0xC0);
    glEndFrame(gl);
}

bool runSize(LONG width, LONG height) {
    settings.width = width;
    settings.height = height;
    settings.left = 0;
    settings.top = 0;
    settings.fullScreen = 0;
    settings.backdrop = 0;
    if (openDisplay(width, height, 0) != 0) {
        std::printf("%dx%d: the display cannot be opened here\n", int(width), int(height));
        closeDisplay();
        return false;
    }
    loadLogoTexture(LOGO_PATH, logoTextureName);
    setupRenderState();
    enableLighting();

    const int frames = width > 1000 ? 60 : 150;
    for (int i = 0; i < 5; ++i) drawFrame();  // warm up the driver

    const double analysis = microsecondsPer(2000, [](int i) {
        if (i % 50 == 0) fillSamples(i);
        updateGrid(currentSampleBuffer());
        updateMotion(currentSampleBuffer(), 1);
    });
    const double whole = microsecondsPer(frames, [](int i) {
        fillSamples(i);
        drawFrame();
    });
    const double bare = microsecondsPer(frames, [](int) { bareFrame(); });

    // Allocations: the analysis alone is the program's own per-frame code;
    // the whole frame also runs the platform and the GL driver.
    const Allocations analysisAllocations = allocationsPer([] {
        updateGrid(currentSampleBuffer());
        updateMotion(currentSampleBuffer(), 1);
    });
    const Allocations frame = allocationsPer([] { drawFrame(); });
    const Allocations bareAllocations = allocationsPer([] { bareFrame(); });

    std::printf("%dx%d\n", int(width), int(height));
    std::printf("  updateGrid + updateMotion      %9.1f us\n", analysis);
    std::printf("  drawFrame (whole frame)        %9.1f us  (%.1f frames/s)\n", whole, 1e6 / whole);
    std::printf("  bare frame (clear/finish/copy) %9.1f us\n", bare);
    std::printf("  whole frame / bare frame       %9.2f\n", whole / bare);
    std::printf("  heap allocations per frame, program's own code (analysis): %.1f\n",
                analysisAllocations.oursPerRun() + analysisAllocations.librariesPerRun());
    std::printf("  heap allocations per drawFrame: our code %.1f, GL driver and other libraries %.1f\n",
                frame.oursPerRun(), frame.librariesPerRun());
    std::printf("  heap allocations per bare frame: our code %.1f, GL driver and other libraries %.1f\n",
                bareAllocations.oursPerRun(), bareAllocations.librariesPerRun());
    closeDisplay();
    return true;
}
// The offline path of a headless --fast render: frames drawn on GL workers
// (one per usable processor) and recorded to a YUV4MPEG2 file. The time is
// that of a frame in a long run (the frames of the run and the last ones
// written, over their number).
bool runOffline(LONG width, LONG height) {
    // In memory where there is a tmpfs, so that a slow disk does not set the pace.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string video = std::string(dir) + "/zelmor-renderer-bench-" + std::to_string(getpid()) + ".y4m";
    std::string error;
    platform::setParallelFrames(platform::usableCores());
    if (!platform::startRecorder(video, &error)) {
        std::printf("offline %dx%d: %s\n", int(width), int(height), error.c_str());
        return false;
    }
    settings.width = width;
    settings.height = height;
    if (openDisplay(width, height, 0) != 0) {
        std::printf("offline %dx%d: the display cannot be opened here\n", int(width), int(height));
        closeDisplay();
        platform::stopRecorder();
        return false;
    }
    loadLogoTexture(LOGO_PATH, logoTextureName);
    setupRenderState();
    enableLighting();
    // Every buffer of the workers and the recorder's queue in use once.
    for (int i = 0; i < 8 * platform::usableCores() + 16; ++i) drawFrame();
    const Allocations frame = allocationsPer([] { drawFrame(); });
    const int frames = width > 1000 ? 90 : 300;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        fillSamples(i);
        drawFrame();
    }
    platform::stopRecorder();
    const double whole = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
    closeDisplay();
    std::remove(video.c_str());
    platform::setParallelFrames(0);
    std::printf("offline %dx%d, %d GL workers, recorded\n", int(width), int(height), platform::usableCores());
    std::printf("  frame                          %9.1f us  (%.1f frames/s, %.1fx real time)\n", whole, 1e6 / whole,
                1e6 / whole / platform::kFramesShownPerSecond);
    std::printf("  heap allocations per frame: our code %.1f, GL driver and other libraries %.1f\n", frame.oursPerRun(),
                frame.librariesPerRun());
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (platform::tinygl::isFrameWorkerProcess(argc, argv)) return platform::tinygl::runFrameWorkerProcess(argc, argv);
    platform::startPlatform();
    // The logo lies in the build tree.
    platform::setProgramDirectories(ZELMOR_BUILD_DIR, ZELMOR_BUILD_DIR);
    platform::setHeadless(true);
    samplePointer = MapAddress(sampleBytes.data(), sampleBytes.size());
    fillSamples(0);
    setDefaultSettings();
    initGrid();
    viewState.logoFlag = 1;
    viewState.autoSpinFlag = 1;
    runSize(640, 480);
    runSize(1920, 1080);
    runOffline(640, 480);
    runOffline(1920, 1080);
    return 0;
}
