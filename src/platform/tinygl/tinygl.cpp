// The GL library over EGL and desktop OpenGL (compatibility profile).
//
// One EGL display serves the whole process. Mesa's surfaceless platform is
// tried first, so the library runs headless (llvmpipe, or a GPU's render
// node); the default display is the fallback. Every GL context is an EGL
// context of its own (no sharing) that draws into a framebuffer object of
// the attached bitmap's size; glFinishFrame reads the finished frame back
// into the bitmap's pixels, top row first.
//
// Every call of the library's GL entries first makes its context current on
// the calling thread if it is not already, then calls the real GL entry.
//
// Journal lines (when the journal is on), N the context's serial number:
//   glCreateContext() -> ctxN            glCreateContext() -> null
//   glAttachBitMap(ctxN, bmM) -> 1       (the bitmap's id; -> 0 on failure)
//   glDetachBitMap(ctxN)  glDestroyContext(ctxN)  glFinishFrame(ctxN)  glEndFrame(ctxN)
//   glEnable(ctxN, 0xB50)  glViewport(ctxN, 0, 0, 640, 480)  glTexCoord2f(ctxN, 1, 0.01)
//   glTexImage2D(ctxN, 0xDE1, 0, 4, 128, 128, 0, 0x1908, 0x1401, data|null)
//   glDeleteTextures(ctxN, 1, {0})  glGetError(ctxN) -> 0x0
// Enumerants and masks in hex (upper-case digits), counts, sizes, levels,
// texture names and internal formats in decimal, floats with %g.
//
// Faults: "glCreateContext" (no context is made), "glAttachBitMap" (the
// attachment fails and returns 0).
//
// The EGL display is never terminated by this library: Mesa's EGL tears its
// displays down itself when the process exits, and terminating it here could
// pull the display from under a context that is still in use late in exit.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "exec/exec_internal.h"
#include "graphics/bitmap_store.h"
#include "support/faults.h"
#include "support/journal.h"
#include "support/backends.h"
#include "tinygl.h"
#include "tinygl/rasteriser_threads.h"

struct GLContext {
    EGLContext egl = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;  // a 1x1 pbuffer where surfaceless contexts are not offered
    uint64_t id = 0;  // unique for the process, never reused
    int serial = 0;   // the journal's number, from 1
    BitMap* bitmap = nullptr;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> readback;  // one frame, GL's row order (bottom first)
};

namespace {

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

struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool surfaceless = false;  // EGL_KHR_surfaceless_context: contexts need no surface
    FramebufferEntries fb{};
    bool ok = false;
};

Display gDisplay;
std::once_flag gDisplayOnce;
std::atomic<int> gSerial{0};
std::atomic<uint64_t> gNextId{1};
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
    const EGLint attribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                              EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, surfaceType, EGL_NONE};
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
    chooseRasteriserThreads();
    Display d;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    bool done = false;
    if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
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
    gDisplay = d;
}

const Display* display() {
    std::call_once(gDisplayOnce, initialiseDisplay);
    return gDisplay.ok ? &gDisplay : nullptr;
}

// Makes `c` the calling thread's current context if it is not already.
bool makeCurrent(GLContext* c) {
    if (!c) return false;
    if (tCurrent == c->id) return true;
    if (!tApiBound) {
        eglBindAPI(EGL_OPENGL_API);
        tApiBound = true;
    }
    if (!eglMakeCurrent(gDisplay.display, c->surface, c->surface, c->egl)) return false;
    tCurrent = c->id;
    return true;
}

GLContext* newContext() {
    const Display* d = display();
    if (!d) return nullptr;
    eglBindAPI(EGL_OPENGL_API);
    tApiBound = true;
    // No attributes: a context of the compatibility profile, which keeps the
    // fixed-function pipeline and immediate mode.
    EGLContext egl = eglCreateContext(d->display, d->config, EGL_NO_CONTEXT, nullptr);
    if (egl == EGL_NO_CONTEXT) return nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    if (!d->surfaceless) {
        const EGLint attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(d->display, d->config, attribs);
        if (surface == EGL_NO_SURFACE) {
            eglDestroyContext(d->display, egl);
            return nullptr;
        }
    }
    auto* c = new GLContext;
    c->egl = egl;
    c->surface = surface;
    c->id = gNextId++;
    return c;
}

void releaseFramebuffer(GLContext* c) {
    const FramebufferEntries& fb = gDisplay.fb;
    if (c->framebuffer || c->colour || c->depth) {
        if (makeCurrent(c)) {
            fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
            if (c->framebuffer) fb.deleteFramebuffers(1, &c->framebuffer);
            if (c->colour) fb.deleteRenderbuffers(1, &c->colour);
            if (c->depth) fb.deleteRenderbuffers(1, &c->depth);
        }
    }
    c->framebuffer = c->colour = c->depth = 0;
    c->bitmap = nullptr;
    c->width = c->height = 0;
    c->readback.clear();
    c->readback.shrink_to_fit();
}

void destroyContext(GLContext* c) {
    releaseFramebuffer(c);
    if (tCurrent == c->id) {
        eglMakeCurrent(gDisplay.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        tCurrent = 0;
    }
    eglDestroyContext(gDisplay.display, c->egl);
    if (c->surface != EGL_NO_SURFACE) eglDestroySurface(gDisplay.display, c->surface);
    delete c;
}

}  // namespace

bool platform::tinyglCanStart() {
    GLContext* c = newContext();
    if (!c) return false;
    bool ok = makeCurrent(c);
    destroyContext(c);
    return ok;
}

namespace {

const char* dataOrNull(const void* p) { return p ? "data" : "null"; }

}  // namespace

GLContext* glCreateContext() {
    GLContext* c = faults::hit("glCreateContext") ? nullptr : newContext();
    if (c) c->serial = ++gSerial;
    if (journal::on()) {
        if (c)
            journal::recordf("glCreateContext() -> ctx%d", c->serial);
        else
            journal::record("glCreateContext() -> null");
    }
    return c;
}

LONG glAttachBitMap(GLContext* c, BitMap* bitmap) {
    if (!c) return 0;
    auto result = [&](LONG r) {
        if (journal::on())
            journal::recordf("glAttachBitMap(ctx%d, %s) -> %d", c->serial, graphics::bitmapId(bitmap).c_str(), int(r));
        return r;
    };
    if (faults::hit("glAttachBitMap")) return result(0);
    // Only a 32-bit chunky bitmap can take the frame (see graphics.h).
    if (!bitmap || !bitmap->Pixels || bitmap->Width == 0 || bitmap->Rows == 0 || bitmap->Depth <= 8 ||
        bitmap->BytesPerRow < bitmap->Width * 4u)
        return result(0);
    if (c->bitmap) releaseFramebuffer(c);
    if (!makeCurrent(c)) return result(0);
    const FramebufferEntries& fb = gDisplay.fb;
    const int w = bitmap->Width, h = bitmap->Rows;
    fb.genRenderbuffers(1, &c->colour);
    fb.bindRenderbuffer(GL_RENDERBUFFER, c->colour);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    fb.genRenderbuffers(1, &c->depth);
    fb.bindRenderbuffer(GL_RENDERBUFFER, c->depth);
    fb.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    fb.bindRenderbuffer(GL_RENDERBUFFER, 0);
    fb.genFramebuffers(1, &c->framebuffer);
    fb.bindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->colour);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c->depth);
    if (fb.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        releaseFramebuffer(c);
        ::glGetError();  // a failed attachment leaves no error behind for the caller
        return result(0);
    }
    c->bitmap = bitmap;
    c->width = w;
    c->height = h;
    c->readback.assign(size_t(w) * size_t(h), 0);
    // Like a window's drawable made current for the first time: the viewport
    // covers the whole bitmap until the caller sets its own.
    ::glViewport(0, 0, w, h);
    ::glGetError();
    return result(1);
}

void glDetachBitMap(GLContext* c) {
    if (!c) return;
    if (journal::on()) journal::recordf("glDetachBitMap(ctx%d)", c->serial);
    releaseFramebuffer(c);
}

void glDestroyContext(GLContext* c) {
    if (!c) return;
    if (journal::on()) journal::recordf("glDestroyContext(ctx%d)", c->serial);
    destroyContext(c);
}

void glFinishFrame(GLContext* c) {
    if (!c) return;
    if (journal::on()) journal::recordf("glFinishFrame(ctx%d)", c->serial);
    if (!makeCurrent(c)) return;
    ::glFinish();
    BitMap* bm = c->bitmap;
    if (!bm || !bm->Pixels) return;
    // BGRA with the reversed packed type gives each pixel as the 32-bit
    // value 0xAARRGGBB in native byte order, which is the bitmap's format on
    // any byte order (GL_BGRA + GL_UNSIGNED_BYTE matches only on
    // little-endian machines).
    ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    ::glReadPixels(0, 0, c->width, c->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, c->readback.data());
    // GL's rows run bottom first, the bitmap's top first.
    const int w = std::min<int>(c->width, bm->Width), h = std::min<int>(c->height, bm->Rows);
    for (int y = 0; y < h; ++y)
        std::memcpy(bm->Pixels + size_t(y) * bm->BytesPerRow,
                    c->readback.data() + size_t(c->height - 1 - y) * size_t(c->width), size_t(w) * 4);
}

void glEndFrame(GLContext* c) {
    // The frame was finished and read back by glFinishFrame and the window
    // shows the copy already: nothing is left to do at the end of a frame,
    // the entry only marks it in the journal.
    if (c && journal::on()) journal::recordf("glEndFrame(ctx%d)", c->serial);
}

// The GL 1.x entries. Each journals its call and runs the real entry on its
// context.
#define TGL_ENTER(...)                                            \
    if (!c) return;                                               \
    if (journal::on()) journal::recordf(__VA_ARGS__);             \
    if (!makeCurrent(c)) return

// 0x1906 is GL_ALPHA, a pixel format, not a capability: a standard GL
// rejects glEnable/glDisable of it with GL_INVALID_ENUM and changes nothing.
// The call is journalled but not passed on, so it switches nothing and the
// GL error state stays clean for callers that check it.
constexpr GLenum kAlphaFormat = 0x1906;

void glEnable(GLContext* c, GLenum cap) {
    TGL_ENTER("glEnable(ctx%d, 0x%X)", c->serial, cap);
    if (cap != kAlphaFormat) ::glEnable(cap);
}
void glDisable(GLContext* c, GLenum cap) {
    TGL_ENTER("glDisable(ctx%d, 0x%X)", c->serial, cap);
    if (cap != kAlphaFormat) ::glDisable(cap);
}

namespace {
GLint toInt(GLfloat v) {
    if (!std::isfinite(v)) return 0;
    if (v > 1e9f) return 1000000000;
    if (v < -1e9f) return -1000000000;
    return GLint(std::lround(v));
}
}  // namespace

void glViewport(GLContext* c, GLfloat x, GLfloat y, GLfloat width, GLfloat height) {
    TGL_ENTER("glViewport(ctx%d, %g, %g, %g, %g)", c->serial, double(x), double(y), double(width), double(height));
    ::glViewport(toInt(x), toInt(y), toInt(width), toInt(height));
}
void glColorMaterial(GLContext* c, GLenum face, GLenum mode) {
    TGL_ENTER("glColorMaterial(ctx%d, 0x%X, 0x%X)", c->serial, face, mode);
    ::glColorMaterial(face, mode);
}
void glBlendFunc(GLContext* c, GLenum sfactor, GLenum dfactor) {
    TGL_ENTER("glBlendFunc(ctx%d, 0x%X, 0x%X)", c->serial, sfactor, dfactor);
    ::glBlendFunc(sfactor, dfactor);
}
void glPolygonMode(GLContext* c, GLenum face, GLenum mode) {
    TGL_ENTER("glPolygonMode(ctx%d, 0x%X, 0x%X)", c->serial, face, mode);
    ::glPolygonMode(face, mode);
}
void glBindTexture(GLContext* c, GLenum target, GLuint texture) {
    TGL_ENTER("glBindTexture(ctx%d, 0x%X, %u)", c->serial, target, texture);
    ::glBindTexture(target, texture);
}
void glTexImage2D(GLContext* c, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    TGL_ENTER("glTexImage2D(ctx%d, 0x%X, %d, %d, %d, %d, %d, 0x%X, 0x%X, %s)", c->serial, target, level,
              internalFormat, width, height, border, format, type, dataOrNull(pixels));
    // The rows are tightly packed whatever their width (a 5-pixel RGB row
    // is 15 bytes).
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void glTexParameteri(GLContext* c, GLenum target, GLenum pname, GLint param) {
    TGL_ENTER("glTexParameteri(ctx%d, 0x%X, 0x%X, 0x%X)", c->serial, target, pname, unsigned(param));
    ::glTexParameteri(target, pname, param);
}
void glDeleteTextures(GLContext* c, GLsizei n, const GLuint* textures) {
    if (!c) return;
    if (journal::on()) {
        std::string line = "glDeleteTextures(ctx" + std::to_string(c->serial) + ", " + std::to_string(n) + ", {";
        for (GLsizei i = 0; textures && i < n; ++i) line += (i ? ", " : "") + std::to_string(textures[i]);
        journal::record(line + "})");
    }
    if (!makeCurrent(c) || !textures || n < 0) return;
    ::glDeleteTextures(n, textures);
}
void glClearColor(GLContext* c, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    TGL_ENTER("glClearColor(ctx%d, %g, %g, %g, %g)", c->serial, double(red), double(green), double(blue),
              double(alpha));
    ::glClearColor(red, green, blue, alpha);
}
void glClear(GLContext* c, GLbitfield mask) {
    TGL_ENTER("glClear(ctx%d, 0x%X)", c->serial, mask);
    ::glClear(mask);
}
void glMatrixMode(GLContext* c, GLenum mode) {
    TGL_ENTER("glMatrixMode(ctx%d, 0x%X)", c->serial, mode);
    ::glMatrixMode(mode);
}
void glLoadIdentity(GLContext* c) {
    TGL_ENTER("glLoadIdentity(ctx%d)", c->serial);
    ::glLoadIdentity();
}
void gluPerspective(GLContext* c, GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    TGL_ENTER("gluPerspective(ctx%d, %g, %g, %g, %g)", c->serial, fovy, aspect, zNear, zFar);
    ::gluPerspective(fovy, aspect, zNear, zFar);
}
void glScalef(GLContext* c, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glScalef(ctx%d, %g, %g, %g)", c->serial, double(x), double(y), double(z));
    ::glScalef(x, y, z);
}
void glTranslatef(GLContext* c, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glTranslatef(ctx%d, %g, %g, %g)", c->serial, double(x), double(y), double(z));
    ::glTranslatef(x, y, z);
}
void glRotatef(GLContext* c, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glRotatef(ctx%d, %g, %g, %g, %g)", c->serial, double(angle), double(x), double(y), double(z));
    ::glRotatef(angle, x, y, z);
}
void glPushMatrix(GLContext* c) {
    TGL_ENTER("glPushMatrix(ctx%d)", c->serial);
    ::glPushMatrix();
}
void glPopMatrix(GLContext* c) {
    TGL_ENTER("glPopMatrix(ctx%d)", c->serial);
    ::glPopMatrix();
}
void glColor3f(GLContext* c, GLfloat red, GLfloat green, GLfloat blue) {
    TGL_ENTER("glColor3f(ctx%d, %g, %g, %g)", c->serial, double(red), double(green), double(blue));
    ::glColor3f(red, green, blue);
}
void glColor4f(GLContext* c, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    TGL_ENTER("glColor4f(ctx%d, %g, %g, %g, %g)", c->serial, double(red), double(green), double(blue),
              double(alpha));
    ::glColor4f(red, green, blue, alpha);
}
void glBegin(GLContext* c, GLenum mode) {
    TGL_ENTER("glBegin(ctx%d, 0x%X)", c->serial, mode);
    ::glBegin(mode);
}
void glEnd(GLContext* c) {
    TGL_ENTER("glEnd(ctx%d)", c->serial);
    ::glEnd();
}
void glVertex3f(GLContext* c, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glVertex3f(ctx%d, %g, %g, %g)", c->serial, double(x), double(y), double(z));
    ::glVertex3f(x, y, z);
}
void glTexCoord2f(GLContext* c, GLfloat s, GLfloat t) {
    TGL_ENTER("glTexCoord2f(ctx%d, %g, %g)", c->serial, double(s), double(t));
    ::glTexCoord2f(s, t);
}
void glShadeModel(GLContext* c, GLenum mode) {
    TGL_ENTER("glShadeModel(ctx%d, 0x%X)", c->serial, mode);
    ::glShadeModel(mode);
}

GLenum glGetError(GLContext* c) {
    if (!c || !makeCurrent(c)) return GL_INVALID_OPERATION;
    GLenum e = ::glGetError();
    if (journal::on()) journal::recordf("glGetError(ctx%d) -> 0x%X", c->serial, e);
    return e;
}

void glGetTexImage(GLContext* c, GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
    TGL_ENTER("glGetTexImage(ctx%d, 0x%X, %d, 0x%X, 0x%X)", c->serial, target, level, format, type);
    if (!pixels) return;
    ::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    ::glGetTexImage(target, level, format, type, pixels);
}
