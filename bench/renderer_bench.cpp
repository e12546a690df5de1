// Renderer and loop figures. First, one recorded music frame drawn by our
// soft renderer and by Mesa (llvmpipe without a GPU), interleaved, with the
// processor time of each on all of the process's threads (min / median / max
// over the rounds) and their ratio per round; run it on one core
// (`taskset -c 2 build/renderer_bench frame`).
// Then, for each renderer and two window sizes, the time of the audio
// analysis (grid and motion update), of one whole frame and of a bare frame
// (clear, finish, copy) as the floor; and the heap allocations that one frame
// makes; and the offline path. Runs headless. Prints figures; asserts nothing.
//
// Arguments: `frame` for the recorded frame only; `WIDTHxHEIGHT` for its size
// (640x480 by default). ZELMOR_BENCH_SOFT_ONLY=1 draws the recorded frame
// with the soft renderer alone, for a profiler.
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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
#include "tinygl/renderers.h"
#include "tinygl/soft_simd.h"
#include "tinygl/tinygl_testing.h"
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

// Music as the live benchmark makes it: two voices whose pitch steps, with
// a beat and short high bursts, sampled at 44.1 kHz; the buffer of frame n
// holds the 512 pairs from n / 15 s.
void fillMusic(int frame) {
    constexpr double kRate = 44100.0, kPi = 3.14159265358979323846;
    const double start = frame / 15.0;
    for (ULONG i = 0; i < SAMPLE_VALUES / 2; ++i) {
        const double t = start + i / kRate;
        const double left = 0.35 * std::sin(2 * kPi * (110 * (1 + std::floor(std::fmod(2 * t, 4)) / 4)) * t) *
                                (0.55 + 0.45 * std::sin(2 * kPi * 2 * t)) +
                            0.25 * std::sin(2 * kPi * 880 * t) * (std::fmod(t, 1) < 0.12);
        const double right = 0.35 * std::sin(2 * kPi * (165 * (1 + std::floor(std::fmod(2 * t, 3)) / 3)) * t) *
                                 (0.55 + 0.45 * std::cos(2 * kPi * 2 * t)) +
                             0.25 * std::sin(2 * kPi * 1320 * t) * (std::fmod(t + 0.5, 1) < 0.12);
        PutBE16(&sampleBytes[i * 4], UWORD(WORD(32767 * left)));
        PutBE16(&sampleBytes[i * 4 + 2], UWORD(WORD(32767 * right)));
    }
}

// The processor time of the whole process in microseconds, on every one of
// its threads (a renderer's own threads, such as llvmpipe's where
// LP_NUM_THREADS asks for them, count too): what a frame costs, whatever
// else the machine runs meanwhile.
double processMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

template <typename Body>
double cpuMicrosecondsPer(int iterations, Body body) {
    const double start = processMicroseconds();
    for (int i = 0; i < iterations; ++i) body(i);
    return (processMicroseconds() - start) / iterations;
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

struct Spread {
    double min, median, max;
};
Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The frames of a music run with the logo, recorded on the soft renderer:
// the lists to draw them again.
std::vector<platform::tinygl::CommandList> recordMusic(LONG width, LONG height, int frames) {
    std::vector<platform::tinygl::CommandList> lists;
    platform::setRenderer("soft");
    platform::tinygl::recordNextContext(&lists);
    settings.width = width;
    settings.height = height;
    if (openDisplay(width, height, 0) != 0) {
        closeDisplay();
        platform::tinygl::recordNextContext(nullptr);
        return {};
    }
    loadLogoTexture(LOGO_PATH, logoTextureName);
    setupRenderState();
    enableLighting();
    for (int i = 0; i < frames; ++i) {
        fillMusic(i);
        drawFrame();
    }
    closeDisplay();
    platform::setRenderer("");
    return lists;
}

double psnr(const uint32_t* a, const uint32_t* b, size_t pixels, size_t* off) {
    double sum = 0;
    *off = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF);
            sum += d * d;
            most = std::max(most, std::abs(d));
        }
        if (most > 8) ++*off;
    }
    const double mse = sum / double(pixels * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One recorded frame drawn again and again by both renderers, interleaved:
// `rounds` rounds of `perRound` draws each; the frame's state comes from
// running every list before it once.
void compareRecordedFrame(LONG width, LONG height) {
    constexpr int kFrames = 46, kRounds = 7;
    const int perRound = width > 1000 ? 10 : 30;
    const std::vector<platform::tinygl::CommandList> lists = recordMusic(width, height, kFrames);
    if (lists.size() != size_t(kFrames)) {
        std::printf("recorded frame %dx%d: the display cannot be opened here\n", int(width), int(height));
        return;
    }
    using platform::tinygl::FrameReplay;
    using platform::tinygl::Renderer;
    std::unique_ptr<FrameReplay> ours = FrameReplay::start(Renderer::Soft, int(width), int(height));
    const bool softOnly = std::getenv("ZELMOR_BENCH_SOFT_ONLY") != nullptr;
    std::unique_ptr<FrameReplay> mesa = softOnly ? nullptr
                                                 : FrameReplay::start(Renderer::Mesa, int(width), int(height));
    for (int i = 0; i + 1 < kFrames; ++i) {
        ours->draw(lists[size_t(i)]);
        if (mesa) mesa->draw(lists[size_t(i)]);
    }
    const platform::tinygl::CommandList& frame = lists.back();
    if (softOnly) {
        std::printf("soft: %.1f us of processor time\n", cpuMicrosecondsPer(1000, [&](int) { ours->draw(frame); }));
        return;
    }
    std::vector<double> oursTimes, mesaTimes, portableTimes, ratios;
    namespace soft = platform::tinygl::soft;
    const soft::Simd simd = soft::simdInUse();
    for (int round = 0; round < kRounds; ++round) {
        const double o = cpuMicrosecondsPer(perRound, [&](int) { ours->draw(frame); });
        oursTimes.push_back(o);
        soft::setSimd(soft::Simd::Portable);
        portableTimes.push_back(cpuMicrosecondsPer(perRound, [&](int) { ours->draw(frame); }));
        soft::setSimd(simd);
        if (mesa) {
            const double m = cpuMicrosecondsPer(perRound, [&](int) { mesa->draw(frame); });
            mesaTimes.push_back(m);
            ratios.push_back(o / m);
        }
    }
    std::printf(
        "one recorded music frame, %dx%d, logo on: processor time of one draw, all threads of the process\n"
        "(%d rounds of %d draws, interleaved)\n",
        int(width), int(height), kRounds, perRound);
    const Spread o = spreadOf(oursTimes), p = spreadOf(portableTimes);
    std::printf("  soft (%s)   min %8.1f  median %8.1f  max %8.1f us\n",
                simd == soft::Simd::Avx2 ? "AVX2    " : "portable", o.min, o.median, o.max);
    std::printf("  soft (portable)   min %8.1f  median %8.1f  max %8.1f us\n", p.min, p.median, p.max);
    if (!mesa) {
        std::printf("  mesa: no EGL display here\n");
        return;
    }
    const Spread m = spreadOf(mesaTimes), r = spreadOf(ratios);
    std::printf("  mesa              min %8.1f  median %8.1f  max %8.1f us\n", m.min, m.median, m.max);
    std::printf("  soft / mesa       min %8.3f  median %8.3f  max %8.3f (per round)\n", r.min, r.median, r.max);
    size_t off = 0;
    const double db = psnr(ours->pixels(), mesa->pixels(), size_t(width) * size_t(height), &off);
    std::printf("  the frames differ by %.1f dB PSNR, %zu pixels by more than 8 levels\n", db, off);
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

    std::printf("%dx%d, %s renderer\n", int(width), int(height),
                platform::tinygl::nameOf(platform::tinygl::chosenRenderer()));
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
    bool frameOnly = false;
    LONG width = 640, height = 480;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "frame") == 0) frameOnly = true;
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) width = w, height = h;
    }
    compareRecordedFrame(width, height);
    if (frameOnly) return 0;
    initGrid();
    for (const char* renderer : {"soft", "mesa"}) {
        platform::setRenderer(renderer);
        runSize(640, 480);
        runSize(1920, 1080);
        runOffline(640, 480);
        runOffline(1920, 1080);
    }
    return 0;
}
