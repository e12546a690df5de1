// The EGL and GL entries of the Mesa renderer, each defined here under its
// own name: its first call finds the library's entry (loading libEGL and
// libOpenGL then, once) and every call goes straight to it. The process
// therefore links neither library; gluPerspective, the one GLU entry the
// library needs, is built here from its matrix (glMultMatrixd), so GLU is
// not loaded at all.
#include "tinygl/mesa_libraries.h"

#include "tinygl/tinygl_state.h"

#include <dlfcn.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::tinygl {
namespace {

using Libraries = MesaLibrariesState;
// Everything shared lives in the library's global state: the once flag, the two handles, the
// failure text and the atomic flags. load fills it in, and the functions below only read it, apart
// from keepMesaDriversLoaded.
Libraries& libraries() { return state().mesaLibraries; }

// Returns the handle of the first name that opens, so the order of the list is the order of
// preference. RTLD_NOW binds every function at once, so a library with an unresolved one fails
// here and not in the middle of a frame. RTLD_GLOBAL offers its symbols to libraries loaded later.
void* openFirst(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_GLOBAL)) return handle;
    return nullptr;
}

// Runs under the once flag in loadMesaLibraries, so it needs no lock of its own. It reports
// through the state: either loaded is set, or why says what failed.
void load() {
    Libraries& l = libraries();
    // The versioned name comes first because it is the one a runtime package installs; the bare
    // name usually comes with development packages.
    l.egl = openFirst({"libEGL.so.1", "libEGL.so"});
    // libOpenGL holds the GL entries without GLX. libGL, which has them too, serves where it is
    // absent.
    l.gl = openFirst({"libOpenGL.so.0", "libGL.so.1", "libOpenGL.so", "libGL.so"});
    // One library without the other is of no use, so either failure fails the load.
    if (!l.egl || !l.gl) {
        // dlerror may return null, and a std::string must not be built from null. The text is then
        // just "libEGL cannot be loaded", without a colon.
        const char* error = ::dlerror();
        l.why = std::string(!l.egl ? "libEGL" : "libOpenGL") + " cannot be loaded" + (error ? ": " : "") +
                (error ? error : "");
        // The once flag counts this return as done: a failed load is not tried again, and later
        // callers get the same reason.
        return;
    }
    // Mesa up to 24.1 keeps its drivers in dri/swrast_dri.so (one file
    // hard-linked under every driver's name, so one load covers them all),
    // later versions in libgallium. Names that do not exist are skipped.
    if (l.keepDrivers.load())
        for (const char* name :
             {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "libGL.so.1", "libglapi.so.0", "libgallium_dri.so",
              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
              "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
            ::dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    // Set last, because mesaLibrariesLoaded reads it without going through the once flag: whoever
    // sees true also finds both handles in place.
    l.loaded = true;
}

// Chooses the handle an entry is looked up in, and whether eglGetProcAddress may be asked as well.
enum class From { Egl, Gl };

// The library's entry of the name; the process cannot go on without it.
void* resolve(From from, const char* name) {
    std::string why;
    // An entry called before anyone loaded the libraries loads them here; otherwise this only
    // passes the once flag.
    if (!loadMesaLibraries(&why)) {
        std::fprintf(stderr, "zelmor: %s is called but %s\n", name, why.c_str());
        // A GL call has no way to tell its caller that there is no library, and a null entry would
        // crash without naming the function.
        std::abort();
    }
    Libraries& l = libraries();
    // The lookup goes through the library's own handle. A search of the whole process could find
    // the function of the same name defined below, which would then call itself.
    void* entry = ::dlsym(from == From::Egl ? l.egl : l.gl, name);
    // Some GL functions are not exported by the library and are had only through EGL.
    // eglGetProcAddress is itself an entry below, so its first use comes back into resolve, but
    // with From::Egl, which skips this line: the nesting ends there.
    if (!entry && from == From::Gl) entry = reinterpret_cast<void*>(eglGetProcAddress(name));
    if (!entry) {
        std::fprintf(stderr, "zelmor: the system's %s has no %s\n", from == From::Egl ? "EGL" : "OpenGL", name);
        std::abort();
    }
    return entry;
}

}  // namespace

// Threads that arrive during the first load wait in call_once until it has finished, so the result
// read after it is complete.
bool loadMesaLibraries(std::string* why) {
    Libraries& l = libraries();
    std::call_once(l.once, load);
    // The caller's string is written only on failure; after a success it keeps what it held.
    if (!l.loaded && why) *why = l.why;
    return l.loaded;
}

// Starts no load: false before the first one, while it runs and after it has failed.
bool mesaLibrariesLoaded() { return libraries().loaded.load(); }

// load reads the flag once, just after opening the two libraries, so setting it later has no
// effect.
void keepMesaDriversLoaded() { libraries().keepDrivers = true; }

}  // namespace platform::tinygl

using platform::tinygl::From;

// One entry: its first call finds the library's function, every call goes
// to it.
#define MESA_ENTRY(from, result, name, parameters, arguments)                                                  \
    extern "C" result name parameters {                                                                        \
        static const auto entry = reinterpret_cast<decltype(&::name)>(platform::tinygl::resolve(from, #name)); \
        return entry arguments;                                                                                \
    }

// clang-format off
MESA_ENTRY(From::Egl, EGLBoolean, eglBindAPI, (EGLenum api), (api))
MESA_ENTRY(From::Egl, EGLBoolean, eglChooseConfig,
           (EGLDisplay d, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count),
           (d, attribs, configs, size, count))
MESA_ENTRY(From::Egl, EGLContext, eglCreateContext, (EGLDisplay d, EGLConfig c, EGLContext share, const EGLint* a),
           (d, c, share, a))
MESA_ENTRY(From::Egl, EGLSurface, eglCreatePbufferSurface, (EGLDisplay d, EGLConfig c, const EGLint* a), (d, c, a))
MESA_ENTRY(From::Egl, EGLBoolean, eglDestroyContext, (EGLDisplay d, EGLContext c), (d, c))
MESA_ENTRY(From::Egl, EGLBoolean, eglDestroySurface, (EGLDisplay d, EGLSurface s), (d, s))
MESA_ENTRY(From::Egl, EGLBoolean, eglGetConfigAttrib, (EGLDisplay d, EGLConfig c, EGLint a, EGLint* v), (d, c, a, v))
MESA_ENTRY(From::Egl, EGLContext, eglGetCurrentContext, (void), ())
MESA_ENTRY(From::Egl, EGLDisplay, eglGetCurrentDisplay, (void), ())
MESA_ENTRY(From::Egl, EGLSurface, eglGetCurrentSurface, (EGLint which), (which))
MESA_ENTRY(From::Egl, EGLDisplay, eglGetDisplay, (EGLNativeDisplayType id), (id))
MESA_ENTRY(From::Egl, __eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char* name), (name))
MESA_ENTRY(From::Egl, EGLBoolean, eglInitialize, (EGLDisplay d, EGLint* major, EGLint* minor), (d, major, minor))
MESA_ENTRY(From::Egl, EGLBoolean, eglMakeCurrent, (EGLDisplay d, EGLSurface draw, EGLSurface read, EGLContext c),
           (d, draw, read, c))
MESA_ENTRY(From::Egl, EGLenum, eglQueryAPI, (void), ())
MESA_ENTRY(From::Egl, const char*, eglQueryString, (EGLDisplay d, EGLint name), (d, name))
MESA_ENTRY(From::Egl, EGLBoolean, eglTerminate, (EGLDisplay d), (d))

MESA_ENTRY(From::Gl, void, glBegin, (GLenum mode), (mode))
MESA_ENTRY(From::Gl, void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
MESA_ENTRY(From::Gl, void, glBlendFunc, (GLenum s, GLenum d), (s, d))
MESA_ENTRY(From::Gl, void, glClear, (GLbitfield mask), (mask))
MESA_ENTRY(From::Gl, void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))
MESA_ENTRY(From::Gl, void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))
MESA_ENTRY(From::Gl, void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
MESA_ENTRY(From::Gl, void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
MESA_ENTRY(From::Gl, void, glColorMaterial, (GLenum face, GLenum mode), (face, mode))
MESA_ENTRY(From::Gl, void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p),
           (size, type, stride, p))
MESA_ENTRY(From::Gl, void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
MESA_ENTRY(From::Gl, void, glDisable, (GLenum cap), (cap))
MESA_ENTRY(From::Gl, void, glDisableClientState, (GLenum cap), (cap))
MESA_ENTRY(From::Gl, void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices),
           (mode, count, type, indices))
MESA_ENTRY(From::Gl, void, glEnable, (GLenum cap), (cap))
MESA_ENTRY(From::Gl, void, glEnableClientState, (GLenum cap), (cap))
MESA_ENTRY(From::Gl, void, glEnd, (void), ())
MESA_ENTRY(From::Gl, void, glFinish, (void), ())
MESA_ENTRY(From::Gl, GLenum, glGetError, (void), ())
MESA_ENTRY(From::Gl, void, glGetFloatv, (GLenum name, GLfloat* v), (name, v))
MESA_ENTRY(From::Gl, void, glGetIntegerv, (GLenum name, GLint* v), (name, v))
MESA_ENTRY(From::Gl, const GLubyte*, glGetString, (GLenum name), (name))
MESA_ENTRY(From::Gl, void, glGetTexEnviv, (GLenum target, GLenum name, GLint* v), (target, name, v))
MESA_ENTRY(From::Gl, void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* p),
           (target, level, format, type, p))
MESA_ENTRY(From::Gl, void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum name, GLint* v),
           (target, level, name, v))
MESA_ENTRY(From::Gl, void, glGetTexParameteriv, (GLenum target, GLenum name, GLint* v), (target, name, v))
MESA_ENTRY(From::Gl, GLboolean, glIsEnabled, (GLenum cap), (cap))
MESA_ENTRY(From::Gl, GLboolean, glIsTexture, (GLuint texture), (texture))
MESA_ENTRY(From::Gl, void, glLoadIdentity, (void), ())
MESA_ENTRY(From::Gl, void, glMatrixMode, (GLenum mode), (mode))
MESA_ENTRY(From::Gl, void, glMultMatrixd, (const GLdouble* m), (m))
MESA_ENTRY(From::Gl, void, glPixelStorei, (GLenum name, GLint v), (name, v))
MESA_ENTRY(From::Gl, void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))
MESA_ENTRY(From::Gl, void, glPopAttrib, (void), ())
MESA_ENTRY(From::Gl, void, glPopClientAttrib, (void), ())
MESA_ENTRY(From::Gl, void, glPopMatrix, (void), ())
MESA_ENTRY(From::Gl, void, glPushAttrib, (GLbitfield mask), (mask))
MESA_ENTRY(From::Gl, void, glPushClientAttrib, (GLbitfield mask), (mask))
MESA_ENTRY(From::Gl, void, glPushMatrix, (void), ())
MESA_ENTRY(From::Gl, void, glReadPixels,
           (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* p),
           (x, y, w, h, format, type, p))
MESA_ENTRY(From::Gl, void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))
MESA_ENTRY(From::Gl, void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
MESA_ENTRY(From::Gl, void, glShadeModel, (GLenum mode), (mode))
MESA_ENTRY(From::Gl, void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))
MESA_ENTRY(From::Gl, void, glTexCoord4fv, (const GLfloat* v), (v))
MESA_ENTRY(From::Gl, void, glTexEnvi, (GLenum target, GLenum name, GLint v), (target, name, v))
MESA_ENTRY(From::Gl, void, glTexImage2D,
           (GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,
            GLenum type, const GLvoid* p),
           (target, level, internalFormat, w, h, border, format, type, p))
MESA_ENTRY(From::Gl, void, glTexParameteri, (GLenum target, GLenum name, GLint v), (target, name, v))
MESA_ENTRY(From::Gl, void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
MESA_ENTRY(From::Gl, void, glVertex2f, (GLfloat x, GLfloat y), (x, y))
MESA_ENTRY(From::Gl, void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
MESA_ENTRY(From::Gl, void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p),
           (size, type, stride, p))
MESA_ENTRY(From::Gl, void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
// clang-format on

// The perspective projection: the matrix GLU documents, built in double
// precision and multiplied onto the current one. A zero depth range, field
// of view or aspect ratio leaves the matrix as it is.
extern "C" void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    // Half the field of view, in radians: 90 degrees gives 45, about 0.785.
    const double radians = fovy / 2 * M_PI / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    // These are the three divisors below; the test comes before any of them is used.
    if (deltaZ == 0 || sine == 0 || aspect == 0) return;
    // The scale that brings the edge of the field of view to 1: for 90 degrees the cotangent of
    // 45, which is 1.
    const double cotangent = std::cos(radians) / sine;
    // Column c, row r is m[c * 4 + r], the order glMultMatrixd reads. Elements not set below stay
    // zero.
    GLdouble m[16] = {};  // column by column
    // Divided by the aspect ratio, so that a wider view does not stretch the picture: a cotangent
    // of 1 at 4:3 gives 0.75.
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    // With m[14], maps the near plane to -1 and the far plane to 1 after the division by w. For
    // zNear 1 and zFar 3 this is -2 and m[14] is -3: z = -1 gives 2 - 3 = -1 over w = 1, and z =
    // -3 gives 6 - 3 = 3 over w = 3.
    m[10] = -(zFar + zNear) / deltaZ;
    // Makes w the distance in front of the eye, -z, which the division then uses to shrink what is
    // far.
    m[11] = -1;
    m[14] = -2 * zNear * zFar / deltaZ;
    // Goes through the entry defined above and multiplies onto the stack glMatrixMode last
    // selected, so the caller selects the projection first.
    glMultMatrixd(m);
}
