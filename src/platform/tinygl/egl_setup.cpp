// One EGL display serves the whole process. Mesa's surfaceless platform is
// tried first, so the library runs headless (llvmpipe, or a GPU's render
// node); the default display is the fallback. Every context is an EGL
// context of its own (no sharing).
//
// The EGL display is never terminated by this library: Mesa's EGL tears its
// displays down itself when the process exits, and terminating it here could
// pull the display from under a context that is still in use late in exit.
#include "tinygl/egl_setup.h"

#include "tinygl/tinygl_state.h"

#include <EGL/eglext.h>
#include <GL/glext.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "tinygl/mesa_libraries.h"
#include "tinygl/rasteriser_threads.h"

namespace platform::tinygl {
namespace {

Display& gDisplay() { return state().display; }
// The context current on this thread, by id: an address may be reused by a
// later context, an id never is.
thread_local uint64_t tCurrent = 0;
thread_local bool tApiBound = false;

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
}

template <typename T>
bool lookUp(T& entry, const char* name) {
    entry = reinterpret_cast<T>(eglGetProcAddress(name));
    return entry != nullptr;
}

// Picks a configuration with exactly 8 bits of red, green, blue and alpha
// that renders desktop OpenGL. Mesa lists deeper formats (10-10-10-2) first,
// so the exact sizes are checked rather than taken from the first match.
EGLConfig chooseConfig(EGLDisplay display, EGLint surfaceType) {
    const EGLint attribs[] = {EGL_RED_SIZE,
                              8,
                              EGL_GREEN_SIZE,
                              8,
                              EGL_BLUE_SIZE,
                              8,
                              EGL_ALPHA_SIZE,
                              8,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT,
                              EGL_SURFACE_TYPE,
                              surfaceType,
                              EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attribs, nullptr, 0, &count) || count <= 0) return nullptr;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(display, attribs, configs.data(), count, &count) || count <= 0) return nullptr;
    for (EGLint i = 0; i < count; ++i) {
        EGLint r = 0, g = 0, b = 0, a = 0;
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_ALPHA_SIZE, &a);
        if (r == 8 && g == 8 && b == 8 && a == 8) return configs[size_t(i)];
    }
    return configs[0];
}

bool initialiseOn(EGLDisplay display, Display& out) {
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return false;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    bool surfaceless = hasExtension(extensions, "EGL_KHR_surfaceless_context");
    EGLConfig config = chooseConfig(display, EGL_PBUFFER_BIT);
    if (!config && surfaceless) config = chooseConfig(display, 0);
    if (!config || !eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return false;
    }
    out.display = display;
    out.config = config;
    out.surfaceless = surfaceless;
    return true;
}

void initialiseDisplay() {
    if (!loadMesaLibraries()) return;
    chooseRasteriserThreads();
    Display d;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    bool done = false;
    if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            done = initialiseOn(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), d);
    }
    if (!done) done = initialiseOn(eglGetDisplay(EGL_DEFAULT_DISPLAY), d);
    if (!done) return;
    FramebufferEntries& fb = d.fb;
    bool entries = lookUp(fb.genFramebuffers, "glGenFramebuffers") &&
                   lookUp(fb.deleteFramebuffers, "glDeleteFramebuffers") &&
                   lookUp(fb.bindFramebuffer, "glBindFramebuffer") &&
                   lookUp(fb.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
                   lookUp(fb.checkFramebufferStatus, "glCheckFramebufferStatus") &&
                   lookUp(fb.genRenderbuffers, "glGenRenderbuffers") &&
                   lookUp(fb.deleteRenderbuffers, "glDeleteRenderbuffers") &&
                   lookUp(fb.bindRenderbuffer, "glBindRenderbuffer") &&
                   lookUp(fb.renderbufferStorage, "glRenderbufferStorage");
    if (!entries) {
        eglTerminate(d.display);
        return;
    }
    d.ok = true;
    gDisplay() = d;
}

}  // namespace

bool displayReady() {
    std::call_once(state().displayOnce, initialiseDisplay);
    return gDisplay().ok;
}

bool createContext(EglContext* out) {
    if (!displayReady()) return false;
    eglBindAPI(EGL_OPENGL_API);
    tApiBound = true;
    // No attributes: a context of the compatibility profile, which keeps the
    // fixed-function pipeline and immediate mode.
    EGLContext egl = eglCreateContext(gDisplay().display, gDisplay().config, EGL_NO_CONTEXT, nullptr);
    if (egl == EGL_NO_CONTEXT) return false;
    EGLSurface surface = EGL_NO_SURFACE;
    if (!gDisplay().surfaceless) {
        const EGLint attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(gDisplay().display, gDisplay().config, attribs);
        if (surface == EGL_NO_SURFACE) {
            eglDestroyContext(gDisplay().display, egl);
            return false;
        }
    }
    out->egl = egl;
    out->surface = surface;
    out->id = state().nextContextId++;
    return true;
}

void destroyContext(EglContext& c) {
    if (tCurrent == c.id) {
        eglMakeCurrent(gDisplay().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        tCurrent = 0;
    }
    eglDestroyContext(gDisplay().display, c.egl);
    if (c.surface != EGL_NO_SURFACE) eglDestroySurface(gDisplay().display, c.surface);
    c = EglContext{};
}

bool makeCurrent(const EglContext& c) {
    if (tCurrent == c.id) return true;
    if (!tApiBound) {
        eglBindAPI(EGL_OPENGL_API);
        tApiBound = true;
    }
    if (!eglMakeCurrent(gDisplay().display, c.surface, c.surface, c.egl)) return false;
    tCurrent = c.id;
    return true;
}

bool createFramebuffer(Framebuffer* out, int w, int h) {
    const FramebufferEntries& fb = gDisplay().fb;
    Framebuffer f;
    fb.genRenderbuffers(1, &f.colour);
    fb.bindRenderbuffer(GL_RENDERBUFFER, f.colour);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    fb.genRenderbuffers(1, &f.depth);
    fb.bindRenderbuffer(GL_RENDERBUFFER, f.depth);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    fb.bindRenderbuffer(GL_RENDERBUFFER, 0);
    fb.genFramebuffers(1, &f.framebuffer);
    fb.bindFramebuffer(GL_FRAMEBUFFER, f.framebuffer);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.colour);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, f.depth);
    if (fb.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        releaseFramebuffer(f);
        return false;
    }
    f.width = w;
    f.height = h;
    *out = f;
    return true;
}

void releaseFramebuffer(Framebuffer& f) {
    const FramebufferEntries& fb = gDisplay().fb;
    if (f.framebuffer || f.colour || f.depth) {
        fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
        if (f.framebuffer) fb.deleteFramebuffers(1, &f.framebuffer);
        if (f.colour) fb.deleteRenderbuffers(1, &f.colour);
        if (f.depth) fb.deleteRenderbuffers(1, &f.depth);
    }
    f = Framebuffer{};
}

bool eglRendererName(std::string* out) {
    EglContext c;
    if (!createContext(&c)) return false;
    bool ok = makeCurrent(c);
    if (ok) {
        const auto* name = reinterpret_cast<const char*>(::glGetString(GL_RENDERER));
        ok = name != nullptr;
        if (ok) *out = name;
    }
    destroyContext(c);
    return ok;
}

}  // namespace platform::tinygl
