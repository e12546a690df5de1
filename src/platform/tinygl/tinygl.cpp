// The GL library: the journal of every call and the context operations, over
// two renderers (renderers.h), each context drawing with the one chosen
// when it was made.
//
// A context of the soft renderer (soft_context.h) keeps every call in a
// command list and runs it on its own context when its answers are needed:
// at glFinishFrame, which draws the frame straight into the attached
// bitmap's pixels, and at an error query, a texture read or a new
// attachment.
//
// A context of the Mesa renderer is an EGL context of its own (egl_setup)
// that draws into a framebuffer object of the attached bitmap's size;
// glFinishFrame reads the finished frame back into the bitmap's pixels, top
// row first. Every call first makes its context current on the calling
// thread if it is not already, then calls the real GL entry;
// triangle strips that set their colour are kept until the next other call
// and then drawn together as one list of triangles (gl_commands), which
// gives the same pixels with far less work per strip; where such a batch
// samples a texture at one constant coordinate it may sample a 1x1 stand-in
// holding that very texel instead (constant_texel). On a context made for
// parallel offline frames (frame_workers), of either renderer, every call is kept, and each
// finished frame is drawn on a worker; anything that needs the context's
// own answers (an error query, a texture read, a new attachment) first
// brings every frame home and turns the context back into an ordinary one.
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
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exec/exec_internal.h"
#include "graphics/bitmap_store.h"
#include "graphics/shown_frames.h"
#include "support/backends.h"
#include "support/faults.h"
#include "support/journal.h"
#include "tinygl.h"
#include "tinygl/constant_texel.h"
#include "tinygl/egl_setup.h"
#include "tinygl/frame_workers.h"
#include "tinygl/gl_commands.h"
#include "tinygl/renderers.h"
#include "tinygl/soft_context.h"
#include "tinygl/tinygl_state.h"
#include "tinygl/tinygl_testing.h"

using platform::tinygl::CommandList;
using platform::tinygl::Op;

struct GLContext {
    // A context of the soft renderer; null for one of Mesa's.
    std::unique_ptr<platform::tinygl::soft::Context> soft;
    platform::tinygl::EglContext egl;
    int serial = 0;  // the journal's number, from 1
    BitMap* bitmap = nullptr;
    platform::tinygl::Framebuffer framebuffer;
    std::vector<uint32_t> readback;  // one frame, GL's row order (bottom first), where rows cannot be inverted
    // The calls kept and not yet run: a run of strips, or on a context for
    // parallel frames or of the soft renderer everything since the last
    // finished frame.
    CommandList kept;
    CommandList keptState;  // for parallel frames: what the kept frame leaves in the GL state
    platform::tinygl::StripArrays arrays;
    enum class Strip { None, Kept, Passed } strip = Strip::None;  // inside Begin/End: kept or passed on at once
    bool parallel = false;
    // The scissor test as the kept calls leave it: a clear of colour and
    // depth covers the whole frame only while it is off.
    bool scissorTest = false;
    std::unique_ptr<platform::tinygl::FramePipeline> pipeline;
    std::vector<CommandList>* recording = nullptr;  // tinygl_testing.h
};

namespace {

// The frames' list recordNextContext asked for, for the next soft context.
std::vector<CommandList>* nextRecording = nullptr;

bool makeCurrent(GLContext* c) { return c && platform::tinygl::makeCurrent(c->egl); }

// Whether the context keeps every call: a soft one, or one for parallel frames.
bool keepsAll(const GLContext* c) { return c->soft || c->parallel; }

void becomeOrdinary(GLContext* c);

// Runs what a soft context has kept (one for parallel frames becomes an
// ordinary one first).
void runSoft(GLContext* c) {
    becomeOrdinary(c);
    if (c->kept.empty()) return;
    c->soft->run(c->kept);
    c->kept.clear();
}

// Runs the kept calls (on an ordinary context). A strip that was being kept
// is open in GL from then on.
void runKept(GLContext* c) {
    if (c->strip == GLContext::Strip::Kept) c->strip = GLContext::Strip::Passed;
    if (c->kept.empty()) return;
    platform::tinygl::runCommands(c->kept, c->arrays);
    c->kept.clear();
}

// Turns a context for parallel frames into an ordinary one: every frame
// handed to the workers is drawn and read, the newest is in the bitmap, and
// the context runs what was kept since (its state already follows every
// frame, see glFinishFrame).
void becomeOrdinary(GLContext* c) {
    if (!c->parallel) return;
    if (c->pipeline) {
        c->pipeline->drain();
        c->pipeline.reset();
    }
    c->parallel = false;
    platform::tinygl::state().parallelTaken = false;
    // A soft context's caller runs what was kept.
    if (!c->soft && makeCurrent(c)) runKept(c);
}

void releaseFramebuffer(GLContext* c) {
    if (c->framebuffer.framebuffer || c->framebuffer.colour || c->framebuffer.depth) {
        if (makeCurrent(c)) platform::tinygl::releaseFramebuffer(c->framebuffer);
    }
    c->framebuffer = platform::tinygl::Framebuffer{};
    c->bitmap = nullptr;
    c->readback.clear();
    c->readback.shrink_to_fit();
}

GLContext* newContext() {
    auto* c = new GLContext;
    if (platform::tinygl::chosenRenderer() == platform::tinygl::Renderer::Soft) {
        c->soft = std::make_unique<platform::tinygl::soft::Context>();
        c->recording = nextRecording;
        nextRecording = nullptr;
        return c;
    }
    if (!platform::tinygl::createContext(&c->egl)) {
        delete c;
        return nullptr;
    }
    return c;
}

void destroyContext(GLContext* c) {
    if (c->soft) {
        becomeOrdinary(c);
        delete c;
        return;
    }
    becomeOrdinary(c);
    releaseFramebuffer(c);
    platform::tinygl::destroyContext(c->egl);
    delete c;
}

const char* dataOrNull(const void* p) { return p ? "data" : "null"; }

// On a context that keeps every call the call is kept; on an ordinary one
// the kept strips run first and then the call itself.
#define TGL_KEEP_OR_RUN(keep, run) \
    do {                           \
        if (keepsAll(c)) {         \
            keep;                  \
        } else {                   \
            runKept(c);            \
            run;                   \
        }                          \
    } while (0)

}  // namespace

// Answers whether a context can be made: always for the soft renderer (so
// none is made to find out), for Mesa's where an EGL display can be
// initialised and a context made current.
bool platform::tinyglCanStart() {
    if (platform::tinygl::chosenRenderer() == platform::tinygl::Renderer::Soft) return true;
    GLContext* c = newContext();
    if (!c) return false;
    bool ok = c->soft || makeCurrent(c);
    destroyContext(c);
    return ok;
}

GLContext* glCreateContext() {
    GLContext* c = faults::hit("glCreateContext") ? nullptr : newContext();
    if (c) {
        c->serial = ++platform::tinygl::state().contextSerials;
        bool expected = false;
        c->parallel = platform::tinygl::parallelFramesWanted() > 1 &&
                      platform::tinygl::state().parallelTaken.compare_exchange_strong(expected, true);
    }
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
            journal::recordf("glAttachBitMap(ctx%d, %s) -> %d", c->serial, platform::graphics::bitmapId(bitmap).c_str(),
                             int(r));
        return r;
    };
    if (faults::hit("glAttachBitMap")) return result(0);
    // Only a 32-bit chunky bitmap can take the frame (see graphics.h).
    if (!bitmap || !bitmap->Pixels || bitmap->Width == 0 || bitmap->Rows == 0 || bitmap->Depth <= 8 ||
        bitmap->BytesPerRow < bitmap->Width * 4u)
        return result(0);
    if (c->soft) {
        // The frame is drawn straight into the bitmap's pixels. Workers draw
        // for the first attachment only (what was kept before it is part of
        // their first frame).
        if (!c->parallel || c->bitmap) runSoft(c);
        if (!c->soft->setFrame(int(bitmap->Width), int(bitmap->Rows), bitmap->Pixels, ptrdiff_t(bitmap->BytesPerRow)))
            return result(0);
        c->bitmap = bitmap;
        // Like a window's drawable made current for the first time: the
        // viewport covers the whole bitmap until the caller sets its own.
        c->kept.op(Op::Viewport);
        for (GLint v : {0, 0, int(bitmap->Width), int(bitmap->Rows)}) c->kept.word(uint32_t(v));
        return result(1);
    }
    // Workers draw for the first attachment only.
    if (c->bitmap) {
        becomeOrdinary(c);
        releaseFramebuffer(c);
    }
    if (!makeCurrent(c)) return result(0);
    if (!c->parallel) runKept(c);
    const int w = bitmap->Width, h = bitmap->Rows;
    if (!platform::tinygl::createFramebuffer(&c->framebuffer, w, h)) {
        ::glGetError();  // a failed attachment leaves no error behind for the caller
        return result(0);
    }
    c->bitmap = bitmap;
    // Like a window's drawable made current for the first time: the viewport
    // covers the whole bitmap until the caller sets its own.
    if (c->parallel) {
        c->kept.op(Op::Viewport);
        for (GLint v : {0, 0, w, h}) c->kept.word(uint32_t(v));
    } else {
        ::glViewport(0, 0, w, h);
    }
    ::glGetError();
    return result(1);
}

void glDetachBitMap(GLContext* c) {
    if (!c) return;
    if (journal::on()) journal::recordf("glDetachBitMap(ctx%d)", c->serial);
    if (c->soft) {
        runSoft(c);
        c->soft->dropFrame();
        c->bitmap = nullptr;
        return;
    }
    becomeOrdinary(c);
    if (makeCurrent(c)) runKept(c);
    releaseFramebuffer(c);
}

void glDestroyContext(GLContext* c) {
    if (!c) return;
    if (journal::on()) journal::recordf("glDestroyContext(ctx%d)", c->serial);
    destroyContext(c);
}

namespace {
// GL_PACK_INVERT_MESA: rows are packed top first.
constexpr GLenum kPackInvert = 0x8758;

// Whether the GL packs rows top first on request; asked once (every
// context of the process is on the one display).
bool packInvert() {
    std::atomic<int>& known = platform::tinygl::state().packInvert;
    int yes = known.load(std::memory_order_relaxed);
    if (yes < 0) {
        const auto* extensions = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
        yes = extensions && std::strstr(extensions, "GL_MESA_pack_invert") ? 1 : 0;
        known.store(yes, std::memory_order_relaxed);
    }
    return yes == 1;
}

// Hands the kept frame to the workers; false when they cannot be started.
bool finishOnWorkers(GLContext* c) {
    BitMap* bm = c->bitmap;
    if (!bm || !bm->Pixels) return false;
    if (!c->pipeline) {
        const bool soft = c->soft != nullptr;
        c->pipeline = platform::tinygl::FramePipeline::start(platform::tinygl::parallelFramesWanted(), soft, bm,
                                                             soft ? c->soft->width() : c->framebuffer.width,
                                                             soft ? c->soft->height() : c->framebuffer.height);
        if (!c->pipeline) return false;
    }
    // The context's own state follows every frame, so that it can take over
    // at any time; the workers that do not draw the frame run the same.
    platform::tinygl::keepStateOf(c->kept, c->keptState);
    if (c->soft)
        c->soft->run(c->keptState);
    else
        platform::tinygl::runStateOf(c->keptState);
    c->pipeline->submit(c->kept, c->keptState);
    return true;
}
}  // namespace

void glFinishFrame(GLContext* c) {
    if (!c) return;
    if (journal::on()) journal::recordf("glFinishFrame(ctx%d)", c->serial);
    if (c->soft) {
        if (c->recording) c->recording->push_back(c->kept);
        if (c->parallel && finishOnWorkers(c)) return;
        return runSoft(c);
    }
    if (!makeCurrent(c)) return;
    if (c->parallel) {
        if (finishOnWorkers(c)) return;
        becomeOrdinary(c);
    }
    runKept(c);
    ::glFinish();
    BitMap* bm = c->bitmap;
    if (!bm || !bm->Pixels) return;
    // BGRA with the reversed packed type gives each pixel as the 32-bit
    // value 0xAARRGGBB in native byte order, which is the bitmap's format on
    // any byte order (GL_BGRA + GL_UNSIGNED_BYTE matches only on
    // little-endian machines).
    const int cw = c->framebuffer.width, ch = c->framebuffer.height;
    ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL's rows run bottom first, the bitmap's top first. Where GL can pack
    // them top first (GL_MESA_pack_invert) the frame is read straight into
    // the bitmap's rows, with no copy of its own.
    if (packInvert() && cw == int(bm->Width) && ch == int(bm->Rows) && bm->BytesPerRow % 4 == 0) {
        ::glPixelStorei(GL_PACK_ROW_LENGTH, GLint(bm->BytesPerRow / 4));
        ::glPixelStorei(kPackInvert, GL_TRUE);
        ::glReadPixels(0, 0, cw, ch, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bm->Pixels);
        ::glPixelStorei(kPackInvert, GL_FALSE);
        ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        return;
    }
    ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    c->readback.resize(size_t(cw) * size_t(ch));
    ::glReadPixels(0, 0, cw, ch, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, c->readback.data());
    const int w = std::min<int>(cw, bm->Width), h = std::min<int>(ch, bm->Rows);
    for (int y = 0; y < h; ++y)
        std::memcpy(bm->Pixels + size_t(y) * bm->BytesPerRow, c->readback.data() + size_t(ch - 1 - y) * size_t(cw),
                    size_t(w) * 4);
}

void glEndFrame(GLContext* c) {
    // The frame was finished and read back by glFinishFrame and the window
    // shows the copy already: nothing is left to do at the end of a frame,
    // the entry only marks it in the journal.
    if (c && journal::on()) journal::recordf("glEndFrame(ctx%d)", c->serial);
}

// The GL 1.x entries. Each journals its call and runs the real entry on its
// context.
#define TGL_ENTER(...)                                \
    if (!c) return;                                   \
    if (journal::on()) journal::recordf(__VA_ARGS__); \
    if (!c->soft && !makeCurrent(c)) return

// 0x1906 is GL_ALPHA, a pixel format, not a capability: a standard GL
// rejects glEnable/glDisable of it with GL_INVALID_ENUM and changes nothing.
// The call is journalled but not passed on, so it switches nothing and the
// GL error state stays clean for callers that check it.
constexpr GLenum kAlphaFormat = 0x1906;

namespace {
void keep(GLContext* c, Op op, std::initializer_list<uint32_t> words) { c->kept.put(op, words); }
void keepNumbers(GLContext* c, Op op, std::initializer_list<GLfloat> numbers) { c->kept.putNumbers(op, numbers); }
}  // namespace

void glEnable(GLContext* c, GLenum cap) {
    TGL_ENTER("glEnable(ctx%d, 0x%X)", c->serial, cap);
    if (cap == kAlphaFormat) return;
    if (cap == GL_SCISSOR_TEST) c->scissorTest = true;
    TGL_KEEP_OR_RUN(keep(c, Op::Enable, {cap}), ::glEnable(cap));
}
void glDisable(GLContext* c, GLenum cap) {
    TGL_ENTER("glDisable(ctx%d, 0x%X)", c->serial, cap);
    if (cap == kAlphaFormat) return;
    if (cap == GL_SCISSOR_TEST) c->scissorTest = false;
    TGL_KEEP_OR_RUN(keep(c, Op::Disable, {cap}), ::glDisable(cap));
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
    const GLint ix = toInt(x), iy = toInt(y), iw = toInt(width), ih = toInt(height);
    TGL_KEEP_OR_RUN(keep(c, Op::Viewport, {uint32_t(ix), uint32_t(iy), uint32_t(iw), uint32_t(ih)}),
                    ::glViewport(ix, iy, iw, ih));
}
void glColorMaterial(GLContext* c, GLenum face, GLenum mode) {
    TGL_ENTER("glColorMaterial(ctx%d, 0x%X, 0x%X)", c->serial, face, mode);
    TGL_KEEP_OR_RUN(keep(c, Op::ColorMaterial, {face, mode}), ::glColorMaterial(face, mode));
}
void glBlendFunc(GLContext* c, GLenum sfactor, GLenum dfactor) {
    TGL_ENTER("glBlendFunc(ctx%d, 0x%X, 0x%X)", c->serial, sfactor, dfactor);
    TGL_KEEP_OR_RUN(keep(c, Op::BlendFunc, {sfactor, dfactor}), ::glBlendFunc(sfactor, dfactor));
}
void glPolygonMode(GLContext* c, GLenum face, GLenum mode) {
    TGL_ENTER("glPolygonMode(ctx%d, 0x%X, 0x%X)", c->serial, face, mode);
    TGL_KEEP_OR_RUN(keep(c, Op::PolygonMode, {face, mode}), ::glPolygonMode(face, mode));
}
void glBindTexture(GLContext* c, GLenum target, GLuint texture) {
    TGL_ENTER("glBindTexture(ctx%d, 0x%X, %u)", c->serial, target, texture);
    TGL_KEEP_OR_RUN(keep(c, Op::BindTexture, {target, texture}), {
        platform::tinygl::noteTextureName(texture);
        ::glBindTexture(target, texture);
    });
}
void glTexImage2D(GLContext* c, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    TGL_ENTER("glTexImage2D(ctx%d, 0x%X, %d, %d, %d, %d, %d, 0x%X, 0x%X, %s)", c->serial, target, level, internalFormat,
              width, height, border, format, type, dataOrNull(pixels));
    // An image whose size the kept list cannot tell is loaded by the
    // context itself.
    if (keepsAll(c) && c->kept.addTexImage(target, level, internalFormat, width, height, border, format, type, pixels))
        return;
    if (c->soft) {
        runSoft(c);
        return c->soft->texImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    }
    becomeOrdinary(c);
    runKept(c);
    // The rows are tightly packed whatever their width (a 5-pixel RGB row
    // is 15 bytes).
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    platform::tinygl::noteTextureImage();
    ::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void glTexParameteri(GLContext* c, GLenum target, GLenum pname, GLint param) {
    TGL_ENTER("glTexParameteri(ctx%d, 0x%X, 0x%X, 0x%X)", c->serial, target, pname, unsigned(param));
    TGL_KEEP_OR_RUN(keep(c, Op::TexParameteri, {target, pname, uint32_t(param)}),
                    ::glTexParameteri(target, pname, param));
}
void glDeleteTextures(GLContext* c, GLsizei n, const GLuint* textures) {
    if (!c) return;
    if (journal::on()) {
        std::string line = "glDeleteTextures(ctx" + std::to_string(c->serial) + ", " + std::to_string(n) + ", {";
        for (GLsizei i = 0; textures && i < n; ++i) line += (i ? ", " : "") + std::to_string(textures[i]);
        journal::record(line + "})");
    }
    if (c->soft && n < 0) {
        runSoft(c);
        return c->soft->recordError(GL_INVALID_VALUE);
    }
    if ((!c->soft && !makeCurrent(c)) || !textures || n < 0) return;
    TGL_KEEP_OR_RUN(
        {
            c->kept.op(Op::DeleteTextures);
            c->kept.word(uint32_t(n));
            for (GLsizei i = 0; i < n; ++i) c->kept.word(textures[i]);
        },
        {
            platform::tinygl::noteTextureImage();
            for (GLsizei i = 0; i < n; ++i) platform::tinygl::noteTextureName(textures[i]);
            ::glDeleteTextures(n, textures);
        });
}
void glClearColor(GLContext* c, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    TGL_ENTER("glClearColor(ctx%d, %g, %g, %g, %g)", c->serial, double(red), double(green), double(blue),
              double(alpha));
    TGL_KEEP_OR_RUN(keepNumbers(c, Op::ClearColor, {red, green, blue, alpha}), ::glClearColor(red, green, blue, alpha));
}
void glClear(GLContext* c, GLbitfield mask) {
    TGL_ENTER("glClear(ctx%d, 0x%X)", c->serial, mask);
    constexpr GLbitfield kWhole = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    TGL_KEEP_OR_RUN(
        {
            keep(c, Op::Clear, {mask});
            c->kept.draws((mask & kWhole) == kWhole && !c->scissorTest);
        },
        ::glClear(mask));
}
void glMatrixMode(GLContext* c, GLenum mode) {
    TGL_ENTER("glMatrixMode(ctx%d, 0x%X)", c->serial, mode);
    TGL_KEEP_OR_RUN(keep(c, Op::MatrixMode, {mode}), ::glMatrixMode(mode));
}
void glLoadIdentity(GLContext* c) {
    TGL_ENTER("glLoadIdentity(ctx%d)", c->serial);
    TGL_KEEP_OR_RUN(keep(c, Op::LoadIdentity, {}), ::glLoadIdentity());
}
void gluPerspective(GLContext* c, GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    TGL_ENTER("gluPerspective(ctx%d, %g, %g, %g, %g)", c->serial, fovy, aspect, zNear, zFar);
    TGL_KEEP_OR_RUN(
        {
            c->kept.op(Op::Perspective);
            for (GLdouble d : {fovy, aspect, zNear, zFar}) c->kept.number(d);
        },
        ::gluPerspective(fovy, aspect, zNear, zFar));
}
void glScalef(GLContext* c, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glScalef(ctx%d, %g, %g, %g)", c->serial, double(x), double(y), double(z));
    TGL_KEEP_OR_RUN(keepNumbers(c, Op::Scalef, {x, y, z}), ::glScalef(x, y, z));
}
void glTranslatef(GLContext* c, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glTranslatef(ctx%d, %g, %g, %g)", c->serial, double(x), double(y), double(z));
    TGL_KEEP_OR_RUN(keepNumbers(c, Op::Translatef, {x, y, z}), ::glTranslatef(x, y, z));
}
void glRotatef(GLContext* c, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glRotatef(ctx%d, %g, %g, %g, %g)", c->serial, double(angle), double(x), double(y), double(z));
    TGL_KEEP_OR_RUN(keepNumbers(c, Op::Rotatef, {angle, x, y, z}), ::glRotatef(angle, x, y, z));
}
void glPushMatrix(GLContext* c) {
    TGL_ENTER("glPushMatrix(ctx%d)", c->serial);
    TGL_KEEP_OR_RUN(keep(c, Op::PushMatrix, {}), ::glPushMatrix());
}
void glPopMatrix(GLContext* c) {
    TGL_ENTER("glPopMatrix(ctx%d)", c->serial);
    TGL_KEEP_OR_RUN(keep(c, Op::PopMatrix, {}), ::glPopMatrix());
}
void glColor4f(GLContext* c, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    TGL_ENTER("glColor4f(ctx%d, %g, %g, %g, %g)", c->serial, double(red), double(green), double(blue), double(alpha));
    TGL_KEEP_OR_RUN(keepNumbers(c, Op::Color4f, {red, green, blue, alpha}), ::glColor4f(red, green, blue, alpha));
}
void glTexCoord2f(GLContext* c, GLfloat s, GLfloat t) {
    TGL_ENTER("glTexCoord2f(ctx%d, %g, %g)", c->serial, double(s), double(t));
    TGL_KEEP_OR_RUN(keepNumbers(c, Op::TexCoord2f, {s, t}), ::glTexCoord2f(s, t));
}
void glShadeModel(GLContext* c, GLenum mode) {
    TGL_ENTER("glShadeModel(ctx%d, 0x%X)", c->serial, mode);
    TGL_KEEP_OR_RUN(keep(c, Op::ShadeModel, {mode}), ::glShadeModel(mode));
}

// A triangle strip opened outside any other primitive is kept, with the
// colours and vertices inside it, up to its end; anything else inside it
// passes it and itself on at once.
void glBegin(GLContext* c, GLenum mode) {
    TGL_ENTER("glBegin(ctx%d, 0x%X)", c->serial, mode);
    if (keepsAll(c) || (mode == GL_TRIANGLE_STRIP && c->strip == GLContext::Strip::None)) {
        keep(c, Op::Begin, {mode});
        c->kept.draws(false);
        if (!keepsAll(c)) c->strip = GLContext::Strip::Kept;
        return;
    }
    runKept(c);
    c->strip = GLContext::Strip::Passed;
    ::glBegin(mode);
}
void glEnd(GLContext* c) {
    TGL_ENTER("glEnd(ctx%d)", c->serial);
    if (keepsAll(c) || c->strip == GLContext::Strip::Kept) {
        keep(c, Op::End, {});
        c->strip = GLContext::Strip::None;
        return;
    }
    runKept(c);
    c->strip = GLContext::Strip::None;
    ::glEnd();
}
void glColor3f(GLContext* c, GLfloat red, GLfloat green, GLfloat blue) {
    TGL_ENTER("glColor3f(ctx%d, %g, %g, %g)", c->serial, double(red), double(green), double(blue));
    if (keepsAll(c) || c->strip == GLContext::Strip::Kept) return keepNumbers(c, Op::Color3f, {red, green, blue});
    TGL_KEEP_OR_RUN((void)0, ::glColor3f(red, green, blue));
}
void glVertex3f(GLContext* c, GLfloat x, GLfloat y, GLfloat z) {
    TGL_ENTER("glVertex3f(ctx%d, %g, %g, %g)", c->serial, double(x), double(y), double(z));
    if (keepsAll(c) || c->strip == GLContext::Strip::Kept) return keepNumbers(c, Op::Vertex3f, {x, y, z});
    TGL_KEEP_OR_RUN((void)0, ::glVertex3f(x, y, z));
}

GLenum glGetError(GLContext* c) {
    if (!c || (!c->soft && !makeCurrent(c))) return GL_INVALID_OPERATION;
    GLenum e;
    if (c->soft) {
        runSoft(c);
        e = c->soft->takeError();
    } else {
        becomeOrdinary(c);
        runKept(c);
        e = ::glGetError();
    }
    if (journal::on()) journal::recordf("glGetError(ctx%d) -> 0x%X", c->serial, e);
    return e;
}

void glGetTexImage(GLContext* c, GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
    TGL_ENTER("glGetTexImage(ctx%d, 0x%X, %d, 0x%X, 0x%X)", c->serial, target, level, format, type);
    if (!pixels) return;
    if (c->soft) {
        runSoft(c);
        return c->soft->getTexImage(target, level, format, type, pixels);
    }
    becomeOrdinary(c);
    runKept(c);
    ::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    ::glGetTexImage(target, level, format, type, pixels);
}

void platform::tinygl::recordNextContext(std::vector<CommandList>* frames) { nextRecording = frames; }
