// The GL library's EGL side: the one EGL display of the process, its
// contexts, making one current on the calling thread, and the off-screen
// framebuffer a context draws into.
#pragma once
#include <EGL/egl.h>
#include <GL/gl.h>

#include <cstdint>
#include <string>

namespace platform::tinygl {

// An EGL context with the 1x1 pbuffer it needs where surfaceless contexts
// are not offered; `id` is unique for the process and never reused.
struct EglContext {
    EGLContext egl = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    uint64_t id = 0;
};

// A framebuffer object with colour and depth renderbuffers.
struct Framebuffer {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
};

// True when EGL and desktop OpenGL can be started (the display is set up on
// the first call). Any thread.
bool displayReady();
// A new compatibility-profile context; false when none can be made.
bool createContext(EglContext* out);
// Destroys it (releasing it from the calling thread if current there).
void destroyContext(EglContext& context);
// Makes it the calling thread's current context if it is not already.
bool makeCurrent(const EglContext& context);
// Creates a complete framebuffer of the size on the current context and
// binds it; false (with nothing left behind) when it cannot be made.
bool createFramebuffer(Framebuffer* out, int width, int height);
// Releases it on the current context.
void releaseFramebuffer(Framebuffer& fb);
// The GL_RENDERER string of a context of the display (made and destroyed
// on the calling thread, which has none current afterwards); false where
// none can be made.
bool eglRendererName(std::string* out);

}  // namespace platform::tinygl
