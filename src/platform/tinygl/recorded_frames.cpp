// Recorded frames drawn again, for the tests that compare the renderers and
// the benchmark that times them: the soft renderer into its own frame, Mesa
// into a framebuffer object read back as glFinishFrame reads it.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>

#include "tinygl/egl_setup.h"
#include "tinygl/soft_context.h"
#include "tinygl/tinygl_state.h"
#include "tinygl/tinygl_testing.h"

namespace platform::tinygl {
namespace {

class SoftReplay : public FrameReplay {
public:
    bool start(int width, int height) { return context_.setFrame(width, height); }
    // run flushes the waiting tiles before it returns, so the pixels are complete after each draw.
    void draw(const CommandList& list) override { context_.run(list); }
    // A pixel is one word with alpha in the top byte, then red, green and blue, the layout
    // MesaReplay reads back, so the two frames compare word for word.
    const uint32_t* pixels() const override { return reinterpret_cast<const uint32_t*>(context_.pixels()); }

private:
    soft::Context context_;
};

// GL_PACK_INVERT_MESA: rows are packed top first.
constexpr GLenum kPackInvert = 0x8758;

class MesaReplay : public FrameReplay {
public:
    // Also cleans up after a start that failed halfway. The framebuffer is released while its
    // context is current, and so before the context is destroyed.
    ~MesaReplay() override {
        if (context_.egl == EGL_NO_CONTEXT) return;
        if (makeCurrent(context_)) releaseFramebuffer(framebuffer_);
        destroyContext(context_);
    }
    bool start(int width, int height) {
        width_ = width, height_ = height;
        if (!createContext(&context_) || !makeCurrent(context_) || !createFramebuffer(&framebuffer_, width, height))
            return false;
        const auto* extensions = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
        // glGetString may return null, which strstr must not be given.
        invert_ = extensions && std::strstr(extensions, "GL_MESA_pack_invert");
        // Sized once here, so the pointer from pixels() stays the same while each draw overwrites
        // the contents.
        frame_.assign(size_t(width) * size_t(height), 0);
        // The viewport of a window's drawable made current the first time.
        ::glViewport(0, 0, width, height);
        ::glGetError();
        return true;
    }
    void draw(const CommandList& list) override {
        // Another replay's context may have become current since the last draw.
        makeCurrent(context_);
        runCommands(list, arrays_);
        ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (invert_) ::glPixelStorei(kPackInvert, GL_TRUE);
        ::glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame_.data());
        // The rows already came top first; the switch is put back because it is state of the
        // context.
        if (invert_) {
            ::glPixelStorei(kPackInvert, GL_FALSE);
            return;
        }
        // GL returns the bottom row first, so the rows are swapped about the middle: of five, 0
        // with 4 and 1 with 3, while row 2 stays.
        for (int y = 0; y < height_ / 2; ++y)
            std::swap_ranges(frame_.begin() + ptrdiff_t(y) * width_, frame_.begin() + ptrdiff_t(y + 1) * width_,
                             frame_.begin() + ptrdiff_t(height_ - 1 - y) * width_);
    }
    const uint32_t* pixels() const override { return frame_.data(); }

private:
    EglContext context_;
    Framebuffer framebuffer_;
    StripArrays arrays_;
    std::vector<uint32_t> frame_;
    int width_ = 0, height_ = 0;
    bool invert_ = false;
};

}  // namespace

void setSoftQuads(bool on) { state().softQuads = on; }

// On failure the unique_ptr destroys the half-started replay, and the caller gets null.
std::unique_ptr<FrameReplay> FrameReplay::start(Renderer renderer, int width, int height) {
    if (renderer == Renderer::Soft) {
        auto r = std::make_unique<SoftReplay>();
        if (!r->start(width, height)) return nullptr;
        return r;
    }
    auto r = std::make_unique<MesaReplay>();
    if (!r->start(width, height)) return nullptr;
    return r;
}

}  // namespace platform::tinygl
