/*
 * Decides which renderer new contexts draw with. chosenRenderer takes the one asked for, if any,
 * and otherwise lets the hardware probe decide between Mesa and soft. Both answers are kept as
 * atomics in the shared state, so the environment is normally read, and EGL asked, on first need
 * only. setRenderer overwrites the first of them at any time, without touching the probe's.
 */
#include "tinygl/renderers.h"

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tinygl/egl_setup.h"
#include "tinygl/tinygl_state.h"

namespace platform::tinygl {

const RendererEntry kRenderers[2] = {
    {Renderer::Soft, "soft", "the GL library's own software renderer"},
    {Renderer::Mesa, "mesa", "Mesa through EGL: the GPU's driver, or llvmpipe without one"},
};

namespace {

int fromEnvironment() {
    const char* wanted = std::getenv("ZELMOR_RENDERER");
    if (!wanted || !*wanted) return -1;
    if (const RendererEntry* e = rendererNamed(wanted)) return int(e->renderer);
    std::fprintf(stderr, "zelmor: ZELMOR_RENDERER=%s names no renderer (soft, mesa); the default is used\n", wanted);
    return -1;
}

// Holds -2 while the environment has yet to be read, -1 when nothing was asked for, else the
// Renderer's number.
std::atomic<int>& asked() { return state().rendererAsked; }

int askedRenderer() {
    int a = asked().load(std::memory_order_relaxed);
    if (a == -2) {
        int expected = -2;
        a = fromEnvironment();
        // A setRenderer call that got in between wins: the exchange then fails and leaves its
        // value in expected.
        if (!asked().compare_exchange_strong(expected, a)) a = expected;
    }
    return a;
}

bool renderNodeExists() {
    DIR* dir = ::opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
    ::closedir(dir);
    return found;
}

// Matches anywhere in the name, since EGL's renderer string carries more, such as "llvmpipe (LLVM
// ...".
bool isSoftware(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "lavapipe", "swrast", "Software"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

const RendererEntry* rendererNamed(std::string_view name) {
    for (const RendererEntry& e : kRenderers)
        if (name == e.name) return &e;
    return nullptr;
}

const char* nameOf(Renderer renderer) {
    for (const RendererEntry& e : kRenderers)
        if (e.renderer == renderer) return e.name;
    return "?";
}

bool hardwareRendererOffered() {
    std::atomic<int>& hardware = state().hardwareRenderer;
    int h = hardware.load(std::memory_order_relaxed);
    // Negative means not probed yet; a probe that finds no hardware stores 0 and is not repeated.
    if (h < 0) {
        std::string renderer;
        h = renderNodeExists() && eglRendererName(&renderer) && !isSoftware(renderer) ? 1 : 0;
        hardware.store(h, std::memory_order_relaxed);
    }
    return h == 1;
}

Renderer chosenRenderer() {
    const int a = askedRenderer();
    if (a >= 0) return Renderer(a);
    return hardwareRendererOffered() ? Renderer::Mesa : Renderer::Soft;
}

}  // namespace platform::tinygl

bool platform::setRenderer(std::string_view name) {
    if (name.empty()) {
        // Back to unread, so the next choice reads the environment again.
        platform::tinygl::state().rendererAsked = -2;
        return true;
    }
    const platform::tinygl::RendererEntry* e = platform::tinygl::rendererNamed(name);
    if (!e) return false;
    platform::tinygl::state().rendererAsked = int(e->renderer);
    return true;
}
