// GL calls kept as a list of commands, to be run later on a context: the
// strips of a frame batched into one draw, and whole frames drawn on worker
// contexts. A list is a stream of 32-bit words (an operation and its
// arguments) plus the pixels of the textures it loads; it keeps its memory
// when cleared, so a list reused frame after frame allocates nothing.
#pragma once
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform::tinygl {

enum class Op : uint32_t {
    Enable = 1,
    Disable,
    Viewport,
    ColorMaterial,
    BlendFunc,
    PolygonMode,
    BindTexture,
    TexImage2D,
    TexParameteri,
    DeleteTextures,
    ClearColor,
    Clear,
    MatrixMode,
    LoadIdentity,
    Perspective,
    Scalef,
    Translatef,
    Rotatef,
    PushMatrix,
    PopMatrix,
    Color3f,
    Color4f,
    Begin,
    End,
    Vertex3f,
    TexCoord2f,
    ShadeModel,
};

// The words of a list: a growable array that appends a command's words
// with one check of its room and no zero fill (a frame records tens of
// thousands of commands, one GL call each). Its memory stays when cleared.
class Words {
public:
    using value_type = uint32_t;
    using iterator = uint32_t*;
    using const_iterator = const uint32_t*;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t* data() { return store_.data(); }
    const uint32_t* data() const { return store_.data(); }
    const uint32_t* begin() const { return store_.data(); }
    const uint32_t* end() const { return store_.data() + size_; }
    uint32_t operator[](size_t i) const { return store_[i]; }
    void clear() { size_ = 0; }
    // The first `n` words; those added are zero.
    void resize(size_t n) {
        if (n > store_.size()) store_.resize(n);
        if (n > size_) std::fill(store_.begin() + ptrdiff_t(size_), store_.begin() + ptrdiff_t(n), 0u);
        size_ = n;
    }
    // Room for `n` more words at the end, to be written by the caller.
    uint32_t* append(size_t n) {
        if (store_.size() - size_ < n) store_.resize(std::max(2 * store_.size(), size_ + n));
        uint32_t* at = store_.data() + size_;
        size_ += n;
        return at;
    }
    void push_back(uint32_t w) { *append(1) = w; }
    void append(const uint32_t* first, const uint32_t* last) { std::copy(first, last, append(size_t(last - first))); }
    bool operator==(const Words& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    std::vector<uint32_t> store_;  // its size is the room; the words are the first size_
    size_t size_ = 0;
};

struct CommandList {
    Words words;
    std::vector<uint8_t> pixels;  // texture images, tightly packed
    // The first drawing command of the list is a clear of colour and depth
    // with the scissor test off: the frame it draws does not depend on what
    // the framebuffer held.
    bool clearsFirst = false;
    bool drawn = false;  // a drawing command was added

    void clear() {
        words.clear();
        pixels.clear();
        clearsFirst = drawn = false;
    }
    bool empty() const { return words.empty(); }
    void op(Op o) { words.push_back(uint32_t(o)); }
    // An operation and its argument words in one append.
    void put(Op o, std::initializer_list<uint32_t> args) {
        uint32_t* at = words.append(1 + args.size());
        *at++ = uint32_t(o);
        for (uint32_t w : args) *at++ = w;
    }
    void putNumbers(Op o, std::initializer_list<GLfloat> args) {
        uint32_t* at = words.append(1 + args.size());
        *at++ = uint32_t(o);
        for (GLfloat f : args) *at++ = std::bit_cast<uint32_t>(f);
    }
    void word(uint32_t w) { words.push_back(w); }
    void number(GLfloat f) { words.push_back(std::bit_cast<uint32_t>(f)); }
    void number(GLdouble d) {
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        words.push_back(uint32_t(bits));
        words.push_back(uint32_t(bits >> 32));
    }
    // Notes a drawing command (a clear or a primitive).
    void draws(bool isFullClear) {
        if (!drawn) clearsFirst = isFullClear;
        drawn = true;
    }
    // Adds a texture image; false when the size of its pixels is unknown
    // (a format or type the list does not know).
    bool addTexImage(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                     GLenum format, GLenum type, const void* data);
};

// Reads the words of a list's commands one after another.
struct CommandReader {
    const uint32_t* at;
    const uint32_t* end;
    explicit CommandReader(const CommandList& list)
        : at(list.words.data()), end(list.words.data() + list.words.size()) {}
    bool more() const { return at < end; }
    Op op() { return Op(*at++); }
    uint32_t word() { return *at++; }
    GLint integer() { return GLint(*at++); }
    GLfloat number() { return std::bit_cast<GLfloat>(*at++); }
    GLdouble wide() {
        const uint64_t bits = uint64_t(at[0]) | uint64_t(at[1]) << 32;
        at += 2;
        return std::bit_cast<GLdouble>(bits);
    }
};

// The number of argument words after an operation's word, args pointing at
// the first of them (DeleteTextures also has its count of names).
size_t argumentWords(Op op, const uint32_t* args);

// Vertex arrays of the batched strips, kept between runs: each vertex once,
// and the triangles as indices into them.
struct StripArrays {
    std::vector<GLfloat> positions;
    std::vector<GLfloat> colours;
    std::vector<GLuint> indices;
};

// Runs every command on the calling thread's current context, each run of
// triangle strips that set their colours as one draw. Rows of texture
// images are read tightly packed.
void runCommands(const CommandList& list, StripArrays& arrays);
// Runs only what the commands leave in the GL state (enables, matrices,
// textures, the current colour and texture coordinate...), drawing nothing:
// a context that runs this for the frames another context drew holds the
// same state as that one afterwards.
void runStateOf(const CommandList& list);
// The commands runStateOf runs for `list` (into `out`, cleared first):
// runStateOf of `out` leaves the same GL state, without the list's drawing.
void keepStateOf(const CommandList& list, CommandList& out);

}  // namespace platform::tinygl
