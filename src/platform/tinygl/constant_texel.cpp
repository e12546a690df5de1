#include "tinygl/constant_texel.h"

#include <EGL/egl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "tinygl/egl_setup.h"
#include "tinygl/tinygl_state.h"

namespace platform::tinygl {
namespace {

// The stand-ins' texture name on every context, far above any name a
// caller picks by counting up.
constexpr GLuint kStandInName = 0xFFFFFF00u;

using Key = ConstantTexelKey;
using Made = ConstantTexelMade;
ConstantTexelState& texels() { return state().constantTexel; }

// The switch has three states: negative until first asked, then 0 or 1. The environment is read
// only in the negative state, and only the exact value "0" turns the switch off.
bool enabled() {
    int on = texels().enabled.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* wanted = std::getenv("ZELMOR_GL_CONSTANT_TEXEL");
        on = wanted && std::strcmp(wanted, "0") == 0 ? 0 : 1;
        int expected = -1;
        // If another thread set the switch meanwhile, the exchange fails and puts that thread's
        // value in `expected`, which then wins over the environment.
        if (!texels().enabled.compare_exchange_strong(expected, on)) on = expected;
    }
    return on == 1 && !texels().nameTaken.load(std::memory_order_relaxed);
}

// The stand-in is proven to give the same pixels on llvmpipe only; any
// other renderer keeps the real texture.
bool onLlvmpipe() {
    // Negative means not asked yet. The first answer serves the whole process; threads that race
    // here merely ask twice.
    int yes = texels().llvmpipe.load(std::memory_order_relaxed);
    if (yes < 0) {
        const auto* renderer = reinterpret_cast<const char*>(::glGetString(GL_RENDERER));
        yes = renderer && std::strstr(renderer, "llvmpipe") ? 1 : 0;
        texels().llvmpipe.store(yes, std::memory_order_relaxed);
    }
    return yes == 1;
}

bool isIdentity(const GLfloat m[16]) {
    // Elements 0, 5, 10 and 15 are the diagonal, the multiples of 5. The comparison is exact, so a
    // matrix that is only nearly the identity keeps the real texture.
    for (int i = 0; i < 16; ++i)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

bool eightBitRgbOrRgba(GLint format) {
    switch (format) {
        // 3 and 4 are the old component counts that glTexImage2D also takes as an internal format,
        // for RGB and RGBA.
        case 3:
        case 4:
        case GL_RGB:
        case GL_RGBA:
        case GL_RGB8:
        case GL_RGBA8: return true;
        default: return false;
    }
}

// The key of the draw's sample when every fragment samples the same texel;
// false for any state where it might not. Queries only: no GL error.
bool constantSample(Key* key) {
    // A refusal only costs speed, as the draw then samples the real texture, so any doubtful state
    // belongs among the refusals.
    if (!::glIsEnabled(GL_TEXTURE_2D)) return false;
    for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        if (::glIsEnabled(gen)) return false;
    GLint unit = 0, env = 0, source = 0;
    ::glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    ::glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    ::glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
    if (unit != GL_TEXTURE0 || env != GL_MODULATE || GLuint(source) == kStandInName) return false;
    GLfloat matrix[16];
    ::glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    if (!isIdentity(matrix)) return false;
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, baseLevel = 0, swizzle[4] = {};
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &baseLevel);
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // One filter for both: whichever GL picks, the sample is the same.
    if (minFilter != magFilter || (minFilter != GL_NEAREST && minFilter != GL_LINEAR)) return false;
    for (GLint wrap : {wrapS, wrapT})
        if (wrap != GL_REPEAT && wrap != GL_CLAMP_TO_EDGE) return false;
    if (baseLevel != 0 || swizzle[0] != GL_RED || swizzle[1] != GL_GREEN || swizzle[2] != GL_BLUE ||
        swizzle[3] != GL_ALPHA)
        return false;
    GLint width = 0, height = 0, border = 0, internalFormat = 0;
    ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_BORDER, &border);
    ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    // A width or height of 0 means that level 0 has no image to sample.
    if (width < 1 || height < 1 || border != 0 || !eightBitRgbOrRgba(internalFormat)) return false;
    // Keys are compared with memcmp, so any padding must be zero too. Bytewise comparison also
    // tells 0.0 from -0.0 in a coordinate, which costs one needless remake and no wrong pixel.
    std::memset(key, 0, sizeof *key);
    key->source = source;
    key->filter = minFilter;
    key->wrapS = wrapS;
    key->wrapT = wrapT;
    key->internalFormat = internalFormat;
    key->width = width;
    key->height = height;
    key->generation = texels().generation.load();
    ::glGetFloatv(GL_CURRENT_TEXTURE_COORDS, key->coord);
    return true;
}

// A push on a full stack is a GL error and saves nothing, and its pop would then undo the caller's
// own level. With a limit of 16, a depth of 15 passes and 16 does not.
bool stackHasRoom(GLenum depth, GLenum most) {
    GLint d = 0, m = 0;
    ::glGetIntegerv(depth, &d);
    ::glGetIntegerv(most, &m);
    return d < m;
}

PFNGLBINDFRAMEBUFFERPROC bindFramebufferEntry() {
    // Looked up once per process; a null result is kept as well and makes sampleTexel decline.
    static const auto entry = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
    return entry;
}

// Draws one pixel of a scratch framebuffer with the bound texture sampled
// at the coordinate, replacing the colour, and reads it. Drawn twice over
// two different clears: the texel is taken only when both agree, so a
// pixel that was not drawn at all is never taken for one. Every state it
// changes is set back.
bool sampleTexel(const GLfloat coord[4], GLubyte texel[4]) {
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = bindFramebufferEntry();
    // All of this is checked before the first change of state, so this return has nothing to set
    // back.
    if (!bindFramebuffer || !stackHasRoom(GL_ATTRIB_STACK_DEPTH, GL_MAX_ATTRIB_STACK_DEPTH) ||
        !stackHasRoom(GL_CLIENT_ATTRIB_STACK_DEPTH, GL_MAX_CLIENT_ATTRIB_STACK_DEPTH) ||
        !stackHasRoom(GL_PROJECTION_STACK_DEPTH, GL_MAX_PROJECTION_STACK_DEPTH) ||
        !stackHasRoom(GL_MODELVIEW_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH))
        return false;
    // glPushAttrib does not save the framebuffer bindings, and draw and read may differ, so both
    // are kept by hand.
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    ::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    ::glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    ::glPushAttrib(GL_ALL_ATTRIB_BITS);
    ::glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    Framebuffer scratch;
    // Nothing below binds `scratch`, so the drawing and reading rely on createFramebuffer leaving
    // it bound.
    bool ok = createFramebuffer(&scratch, 1, 1);
    if (ok) {
        // Each of these could discard the pixel or change its colour; glPopAttrib at the end
        // restores them.
        for (GLenum cap :
             {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_LIGHTING,
              GL_FOG, GL_COLOR_LOGIC_OP, GL_POLYGON_STIPPLE, GL_POLYGON_SMOOTH, GL_COLOR_SUM, GL_DITHER, GL_CLIP_PLANE0,
              GL_CLIP_PLANE1, GL_CLIP_PLANE2, GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5})
            ::glDisable(cap);
        ::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        ::glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        ::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        ::glViewport(0, 0, 1, 1);
        ::glMatrixMode(GL_PROJECTION);
        ::glPushMatrix();
        ::glLoadIdentity();
        ::glMatrixMode(GL_MODELVIEW);
        ::glPushMatrix();
        ::glLoadIdentity();
        ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        ::glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        ::glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        GLubyte read[2][4] = {};
        // The triangle's long edge only touches the corner (1,1) of the view, so the single pixel
        // lies inside it. The coordinate is set once and holds for all three vertices.
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 clears to 0 and pass 1 to 1, so an undrawn pixel reads red 0 and then 255,
            // and the comparison fails.
            const GLfloat clear = GLfloat(pass);
            ::glClearColor(clear, clear, clear, clear);
            ::glClear(GL_COLOR_BUFFER_BIT);
            ::glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            ::glBegin(GL_TRIANGLES);
            ::glTexCoord4fv(coord);
            ::glVertex2f(-1.0f, -1.0f);
            ::glVertex2f(3.0f, -1.0f);
            ::glVertex2f(-1.0f, 3.0f);
            ::glEnd();
            ::glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, read[pass]);
        }
        ok = std::memcmp(read[0], read[1], 4) == 0;
        std::memcpy(texel, read[0], 4);
        ::glMatrixMode(GL_MODELVIEW);
        ::glPopMatrix();
        ::glMatrixMode(GL_PROJECTION);
        ::glPopMatrix();
        releaseFramebuffer(scratch);
    }
    // This and the two pops also run when the framebuffer could not be made, which keeps the
    // pushes above balanced.
    bindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    ::glPopClientAttrib();
    ::glPopAttrib();
    return ok;
}

// Makes the current context's stand-in hold the texel of `key` (the real
// texture is bound) unless it does already, and binds it.
bool makeStandIn(const Key& key) {
    const EGLContext context = eglGetCurrentContext();
    std::lock_guard<std::mutex> lock(texels().mutex);
    auto made = std::find_if(texels().made.begin(), texels().made.end(),
                             [&](const Made& m) { return m.context == context; });
    // The record alone is not enough, since a new context can get the handle value of a destroyed
    // one; glIsTexture confirms that this context really has the texture.
    if (made != texels().made.end() && std::memcmp(&made->key, &key, sizeof key) == 0 && ::glIsTexture(kStandInName)) {
        ::glBindTexture(GL_TEXTURE_2D, kStandInName);
        return true;
    }
    // The texel is uploaded with the source's own internal format, so an RGB source still leaves
    // the fragment's alpha alone under modulation.
    GLubyte texel[4];
    if (!sampleTexel(key.coord, texel)) return false;
    ::glBindTexture(GL_TEXTURE_2D, kStandInName);
    ::glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    ::glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    ::glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    ::glTexImage2D(GL_TEXTURE_2D, 0, key.internalFormat, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    ::glPopClientAttrib();
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // `made` is still valid here because the lock has been held since the search.
    if (made != texels().made.end())
        made->key = key;
    else
        texels().made.push_back({context, key});
    return true;
}

}  // namespace

ConstantTexel beginConstantTexel() {
    ConstantTexel t;
    Key key;
    // constantSample comes last because it alone fills `key`, which is unset when any of the three
    // tests fails.
    if (!enabled() || !onLlvmpipe() || !constantSample(&key)) return t;
    // `bound` stays false on this path, so endConstantTexel will do nothing and the source has to
    // be bound back here.
    if (!makeStandIn(key)) {
        ::glBindTexture(GL_TEXTURE_2D, GLuint(key.source));
        return t;
    }
    t.bound = true;
    t.source = GLuint(key.source);
    texels().draws.fetch_add(1, std::memory_order_relaxed);
    return t;
}

// Binds on whatever context and texture unit are current, so neither may change between begin and
// end.
void endConstantTexel(const ConstantTexel& t) {
    if (t.bound) ::glBindTexture(GL_TEXTURE_2D, t.source);
}

// Stored keys keep the old number and so stop matching, which spares taking the lock or visiting
// other contexts.
void noteTextureImage() { texels().generation.fetch_add(1); }

void noteTextureName(GLuint name) {
    if (name != kStandInName) return;
    texels().nameTaken = true;
    // The caller's texture of the name starts afresh on this context, as
    // it would have without a stand-in.
    const EGLContext context = eglGetCurrentContext();
    std::lock_guard<std::mutex> lock(texels().mutex);
    auto made = std::find_if(texels().made.begin(), texels().made.end(),
                             [&](const Made& m) { return m.context == context; });
    // Without a record, a texture of this name is the caller's own and must survive. This is also
    // what keeps it alive on later calls, after the first one has erased the record.
    if (made == texels().made.end()) return;
    ::glDeleteTextures(1, &kStandInName);
    texels().made.erase(made);
}

void setConstantTexelEnabled(bool on) {
    // Storing 0 or 1 also settles the switch for good, so the environment is no longer consulted.
    texels().enabled = on ? 1 : 0;
    if (on) texels().nameTaken = false;
}

long constantTexelDraws() { return texels().draws.load(); }

}  // namespace platform::tinygl
