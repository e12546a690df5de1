#include "tinygl/soft_texture.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tinygl/soft_round.h"
#include "tinygl/soft_simd.h"
#include "tinygl/texture_limits.h"

namespace platform::tinygl::soft {
namespace {

// The base internal format of an internal format GL 1.x takes; 0 for others.
GLenum baseOf(GLint internalFormat) {
    switch (internalFormat) {
        case GL_ALPHA:
        case GL_ALPHA4:
        case GL_ALPHA8:
        case GL_ALPHA12:
        case GL_ALPHA16: return GL_ALPHA;
        case 1:
        case GL_LUMINANCE:
        case GL_LUMINANCE4:
        case GL_LUMINANCE8:
        case GL_LUMINANCE12:
        case GL_LUMINANCE16: return GL_LUMINANCE;
        case 2:
        case GL_LUMINANCE_ALPHA:
        case GL_LUMINANCE4_ALPHA4:
        case GL_LUMINANCE6_ALPHA2:
        case GL_LUMINANCE8_ALPHA8:
        case GL_LUMINANCE12_ALPHA4:
        case GL_LUMINANCE12_ALPHA12:
        case GL_LUMINANCE16_ALPHA16: return GL_LUMINANCE_ALPHA;
        case GL_INTENSITY:
        case GL_INTENSITY4:
        case GL_INTENSITY8:
        case GL_INTENSITY12:
        case GL_INTENSITY16: return GL_INTENSITY;
        case 3:
        case GL_RGB:
        case GL_R3_G3_B2:
        case GL_RGB4:
        case GL_RGB5:
        case GL_RGB8:
        case GL_RGB10:
        case GL_RGB12:
        case GL_RGB16: return GL_RGB;
        case 4:
        case GL_RGBA:
        case GL_RGBA2:
        case GL_RGBA4:
        case GL_RGB5_A1:
        case GL_RGBA8:
        case GL_RGB10_A2:
        case GL_RGBA12:
        case GL_RGBA16: return GL_RGBA;
        default: return 0;
    }
}

// Components per pixel of a client format; 0 for a format not taken.
int componentsOf(GLenum format) {
    switch (format) {
        case GL_RED:
        case GL_GREEN:
        case GL_BLUE:
        case GL_ALPHA:
        case GL_LUMINANCE: return 1;
        case GL_LUMINANCE_ALPHA: return 2;
        case GL_RGB:
        case GL_BGR: return 3;
        case GL_RGBA:
        case GL_BGRA: return 4;
        default: return 0;
    }
}

// Bytes per component of a client type; 0 for a type not taken.
int bytesOf(GLenum type) {
    switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE: return 1;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT: return 2;
        case GL_UNSIGNED_INT:
        case GL_INT:
        case GL_FLOAT: return 4;
        default: return 0;
    }
}

uint8_t fromFloat(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return uint8_t(roundToInt(f * 255.0f));
}

// Component i of a client pixel as 8 bits: unsigned values scale to
// [0, 1], signed ones map c to (2c + 1) / (2^b - 1) and clamp at 0, floats
// clamp to [0, 1].
uint8_t componentAt(const uint8_t* p, GLenum type) {
    switch (type) {
        case GL_UNSIGNED_BYTE: return p[0];
        case GL_BYTE: return uint8_t(std::max(0, 2 * int(int8_t(p[0])) + 1));
        case GL_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
        }
        case GL_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return fromFloat(float(2 * int(v) + 1) / 65535.0f);
        }
        case GL_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return uint8_t((uint64_t(v) * 255u + 2147483647u) / 4294967295u);
        }
        case GL_INT: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return fromFloat(float((2.0 * double(v) + 1.0) / 4294967295.0));
        }
        case GL_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return fromFloat(v);
        }
        default: return 0;
    }
}

// A client pixel as RGBA (missing colour components 0, missing alpha 1).
Texel rgbaOf(const uint8_t* p, GLenum format, GLenum type) {
    const int b = bytesOf(type);
    auto at = [&](int i) { return componentAt(p + i * b, type); };
    switch (format) {
        case GL_RED: return {{at(0), 0, 0, 255}};
        case GL_GREEN: return {{0, at(0), 0, 255}};
        case GL_BLUE: return {{0, 0, at(0), 255}};
        case GL_ALPHA: return {{0, 0, 0, at(0)}};
        case GL_LUMINANCE: return {{at(0), at(0), at(0), 255}};
        case GL_LUMINANCE_ALPHA: return {{at(0), at(0), at(0), at(1)}};
        case GL_RGB: return {{at(0), at(1), at(2), 255}};
        case GL_BGR: return {{at(2), at(1), at(0), 255}};
        case GL_RGBA: return {{at(0), at(1), at(2), at(3)}};
        case GL_BGRA: return {{at(2), at(1), at(0), at(3)}};
        default: return {{0, 0, 0, 255}};
    }
}

// What a texture of the base format holds of an RGBA pixel, as the texture
// environment takes it.
Texel keptAs(GLenum base, Texel p) {
    switch (base) {
        case GL_ALPHA: return {{255, 255, 255, p.c[3]}};
        case GL_LUMINANCE: return {{p.c[0], p.c[0], p.c[0], 255}};
        case GL_LUMINANCE_ALPHA: return {{p.c[0], p.c[0], p.c[0], p.c[3]}};
        case GL_INTENSITY: return {{p.c[0], p.c[0], p.c[0], p.c[0]}};
        case GL_RGB: return {{p.c[0], p.c[1], p.c[2], 255}};
        default: return p;
    }
}

// What glGetTexImage gives of a kept texel: the base format's components,
// luminance and intensity as red, the rest 0 and alpha 1.
Texel returnedAs(GLenum base, Texel t) {
    switch (base) {
        case GL_ALPHA: return {{0, 0, 0, t.c[3]}};
        case GL_LUMINANCE:
        case GL_INTENSITY: return {{t.c[0], 0, 0, 255}};
        case GL_LUMINANCE_ALPHA: return {{t.c[0], 0, 0, t.c[3]}};
        case GL_RGB: return {{t.c[0], t.c[1], t.c[2], 255}};
        default: return t;
    }
}

bool isMipmapFilter(GLint f) {
    return f == GL_NEAREST_MIPMAP_NEAREST || f == GL_LINEAR_MIPMAP_NEAREST || f == GL_NEAREST_MIPMAP_LINEAR ||
           f == GL_LINEAR_MIPMAP_LINEAR;
}

// The filter used within level 0: GL_NEAREST or GL_LINEAR.
GLint withinLevel(GLint f) {
    return f == GL_LINEAR || f == GL_LINEAR_MIPMAP_NEAREST || f == GL_LINEAR_MIPMAP_LINEAR ? GL_LINEAR : GL_NEAREST;
}

bool isWrap(GLint w) {
    return w == GL_REPEAT || w == GL_CLAMP || w == GL_CLAMP_TO_EDGE || w == GL_CLAMP_TO_BORDER ||
           w == GL_MIRRORED_REPEAT;
}

// The texel index of i in a row or column of n texels, or -1 for the
// border (whose colour is transparent black).
int wrapIndex(int i, int n, GLint wrap) {
    if (unsigned(i) < unsigned(n)) return i;  // within the image, whatever the wrap
    switch (wrap) {
        case GL_REPEAT: {
            const int m = i % n;
            return m < 0 ? m + n : m;
        }
        case GL_MIRRORED_REPEAT: {
            int m = i % (2 * n);
            if (m < 0) m += 2 * n;
            return m < n ? m : 2 * n - 1 - m;
        }
        case GL_CLAMP_TO_EDGE: return std::clamp(i, 0, n - 1);
        default: return i < 0 || i >= n ? -1 : i;  // GL_CLAMP, GL_CLAMP_TO_BORDER
    }
}

// A coordinate that scales to a texel position within range: repeating
// wraps keep its fraction (the same texels), the clamping ones a range
// beyond which every position clamps alike; not-a-number is 0.
float bounded(float s, GLint wrap) {
    if (!(std::fabs(s) < 1024.0f)) {
        if (std::isnan(s)) return 0.0f;
        if (wrap == GL_REPEAT) return std::isfinite(s) ? s - std::floor(s) : 0.0f;
        if (wrap == GL_MIRRORED_REPEAT) {
            if (!std::isfinite(s)) return 0.0f;
            const float period = s - 2.0f * std::floor(s / 2.0f);
            return std::clamp(period, 0.0f, 2.0f);
        }
        return std::clamp(s, -2.0f, 3.0f);
    }
    return s;
}

const Texel kBorder = {{0, 0, 0, 0}};

// What a sampler needs of a texture, held apart from it: the samples it
// writes cannot be taken for changes of it.
struct Image {
    const Texel* texels;
    int width, height;
    GLint wrapS, wrapT;
    explicit Image(const Texture& t)
        : texels(t.texels.data()), width(t.width), height(t.height), wrapS(t.wrapS), wrapT(t.wrapT) {}
};

Texel fetch(const Image& t, int i, int j) {
    if (i < 0 || j < 0) return kBorder;
    return t.texels[size_t(j) * size_t(t.width) + size_t(i)];
}

Texel nearest(const Image& t, float s, float tc) {
    s = bounded(s, t.wrapS), tc = bounded(tc, t.wrapT);
    if (t.wrapS == GL_CLAMP) s = std::clamp(s, 0.0f, 1.0f);
    if (t.wrapT == GL_CLAMP) tc = std::clamp(tc, 0.0f, 1.0f);
    int i = int(std::floor(s * float(t.width))), j = int(std::floor(tc * float(t.height)));
    // Clamping keeps s = 1 on the last texel.
    if (t.wrapS == GL_CLAMP) i = std::min(i, t.width - 1);
    if (t.wrapT == GL_CLAMP) j = std::min(j, t.height - 1);
    return fetch(t, wrapIndex(i, t.width, t.wrapS), wrapIndex(j, t.height, t.wrapT));
}

// The position of a coordinate between texel centres in 1/256 texel:
// the texel left of it is u >> 8, the weight of the next u & 255.
int fixedPosition(float s, int size) { return roundToInt(s * float(size) * 256.0f - 128.0f); }

inline Texel linear(const Image& t, float s, float tc) {
    s = bounded(s, t.wrapS), tc = bounded(tc, t.wrapT);
    if (t.wrapS == GL_CLAMP) s = std::clamp(s, 0.0f, 1.0f);
    if (t.wrapT == GL_CLAMP) tc = std::clamp(tc, 0.0f, 1.0f);
    const int u = fixedPosition(s, t.width), v = fixedPosition(tc, t.height);
    const int i0 = wrapIndex(u >> 8, t.width, t.wrapS), i1 = wrapIndex((u >> 8) + 1, t.width, t.wrapS);
    const int j0 = wrapIndex(v >> 8, t.height, t.wrapT), j1 = wrapIndex((v >> 8) + 1, t.height, t.wrapT);
    const int wu = u & 255, wv = v & 255;
    // Two components at a time in 16-bit fields of a word: with the lerp
    // written as (a (256 - w) + b w + 128) >> 8, which is the same value,
    // no field carries into the next.
    auto word = [&](int i, int j) {
        uint32_t w;
        const Texel x = fetch(t, i, j);
        std::memcpy(&w, &x, 4);
        return w;
    };
    auto mix = [](uint32_t x, uint32_t y, uint32_t w) {
        return ((x * (256 - w) + y * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    };
    const uint32_t a = word(i0, j0), b = word(i1, j0), c = word(i0, j1), d = word(i1, j1);
    constexpr uint32_t kEven = 0x00FF00FFu;
    const uint32_t even = mix(mix(a & kEven, b & kEven, wu), mix(c & kEven, d & kEven, wu), wv);
    const uint32_t odd = mix(mix(a >> 8 & kEven, b >> 8 & kEven, wu), mix(c >> 8 & kEven, d >> 8 & kEven, wu), wv);
    const uint32_t both = even | odd << 8;
    Texel out;
    std::memcpy(&out, &both, 4);
    return out;
}

}  // namespace

bool Texture::complete() const {
    if (base == 0 || width < 1 || height < 1 || baseLevel != 0) return false;
    // Level 0 is the whole chain of a mipmapped filter only for a 1x1 image
    // or where the chain ends at level 0.
    if (isMipmapFilter(minFilter)) return maxLevel == 0 || (width == 1 && height == 1);
    return true;
}

bool Texture::filtersAlike() const { return withinLevel(minFilter) == magFilter; }

GLenum loadImage(Texture& t, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                 GLenum format, GLenum type, const void* pixels) {
    const int components = componentsOf(format);
    if (components == 0 || bytesOf(type) == 0) return GL_INVALID_ENUM;
    const GLenum base = baseOf(internalFormat);
    // Only level 0 without a border is kept (see the header).
    if (base == 0 || level != 0 || border != 0 || width < 0 || height < 0 || width > kMaxTextureSide ||
        height > kMaxTextureSide)
        return GL_INVALID_VALUE;
    t.width = width;
    t.height = height;
    t.base = base;
    const size_t count = size_t(width) * size_t(height);
    if (!pixels) {
        t.texels.assign(count, keptAs(base, Texel{{0, 0, 0, 255}}));
        return GL_NO_ERROR;
    }
    t.texels.resize(count);
    const auto* p = static_cast<const uint8_t*>(pixels);
    const size_t step = size_t(components) * size_t(bytesOf(type));
    // 8-bit RGB or RGBA into a colour texture (the logo's upload), taken
    // byte by byte without a conversion per component: the same texels.
    if (type == GL_UNSIGNED_BYTE && (format == GL_RGB || format == GL_RGBA) && (base == GL_RGB || base == GL_RGBA)) {
        const bool alpha = format == GL_RGBA && base == GL_RGBA;
        for (size_t i = 0; i < count; ++i, p += step)
            t.texels[i] = Texel{{p[0], p[1], p[2], alpha ? p[3] : uint8_t(255)}};
        return GL_NO_ERROR;
    }
    for (size_t i = 0; i < count; ++i) t.texels[i] = keptAs(base, rgbaOf(p + i * step, format, type));
    return GL_NO_ERROR;
}

GLenum setParameter(Texture& t, GLenum name, GLint value) {
    switch (name) {
        case GL_TEXTURE_MIN_FILTER:
            if (value != GL_NEAREST && value != GL_LINEAR && !isMipmapFilter(value)) return GL_INVALID_ENUM;
            t.minFilter = value;
            break;
        case GL_TEXTURE_MAG_FILTER:
            if (value != GL_NEAREST && value != GL_LINEAR) return GL_INVALID_ENUM;
            t.magFilter = value;
            break;
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T:
        case GL_TEXTURE_WRAP_R:
            if (!isWrap(value)) return GL_INVALID_ENUM;
            if (name == GL_TEXTURE_WRAP_S) t.wrapS = value;
            if (name == GL_TEXTURE_WRAP_T) t.wrapT = value;
            break;
        case GL_TEXTURE_BASE_LEVEL:
        case GL_TEXTURE_MAX_LEVEL:
            if (value < 0) return GL_INVALID_VALUE;
            (name == GL_TEXTURE_BASE_LEVEL ? t.baseLevel : t.maxLevel) = value;
            break;
        case GL_TEXTURE_MIN_LOD: t.minLod = float(value); break;
        case GL_TEXTURE_MAX_LOD: t.maxLod = float(value); break;
        case GL_TEXTURE_PRIORITY: break;  // residency is not ours to weigh
        default: return GL_INVALID_ENUM;
    }
    return GL_NO_ERROR;
}

GLenum readImage(const Texture& t, GLint level, GLenum format, GLenum type, void* pixels) {
    const int components = componentsOf(format);
    if (components == 0 || bytesOf(type) == 0) return GL_INVALID_ENUM;
    if (type != GL_UNSIGNED_BYTE) return GL_INVALID_ENUM;  // only 8-bit components are given back
    if (level < 0 || level > 12) return GL_INVALID_VALUE;
    if (level != 0 || t.base == 0) return GL_NO_ERROR;
    auto* out = static_cast<uint8_t*>(pixels);
    for (const Texel& kept : t.texels) {
        const Texel v = returnedAs(t.base, kept);
        const uint8_t r = v.c[0], g = v.c[1], b = v.c[2], a = v.c[3];
        switch (format) {
            case GL_RED:
            case GL_LUMINANCE: *out++ = r; break;
            case GL_GREEN: *out++ = g; break;
            case GL_BLUE: *out++ = b; break;
            case GL_ALPHA: *out++ = a; break;
            case GL_LUMINANCE_ALPHA: *out++ = r, *out++ = a; break;
            case GL_RGB: *out++ = r, *out++ = g, *out++ = b; break;
            case GL_BGR: *out++ = b, *out++ = g, *out++ = r; break;
            case GL_RGBA: *out++ = r, *out++ = g, *out++ = b, *out++ = a; break;
            case GL_BGRA: *out++ = b, *out++ = g, *out++ = r, *out++ = a; break;
        }
    }
    return GL_NO_ERROR;
}

Texel sample(const Texture& t, float s, float tc, bool minified) {
    const GLint filter = minified ? withinLevel(t.minFilter) : t.magFilter;
    const Image image(t);
    return filter == GL_LINEAR ? linear(image, s, tc) : nearest(image, s, tc);
}

void sampleRun(const Texture& t, const float* s, const float* tc, int n, Texel* out) {
    const Image image(t);
    if (t.magFilter == GL_LINEAR) {
        // GL_CLAMP moves every coordinate first: those go one by one.
        const bool wide = simdInUse() == Simd::Avx2 && t.wrapS != GL_CLAMP && t.wrapT != GL_CLAMP;
        for (int from = 0; from < n; from += 64) {
            const int count = std::min(64, n - from);
            uint64_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
            if (wide) done = linearRunAvx2(image.texels, t.width, t.height, s + from, tc + from, count, out + from);
#endif
            for (int i = 0; i < count; ++i)
                if (!(done >> i & 1)) out[from + i] = linear(image, s[from + i], tc[from + i]);
        }
    } else {
        for (int i = 0; i < n; ++i) out[i] = nearest(image, s[i], tc[i]);
    }
}

float minificationAbove(const Texture& t) {
    return t.magFilter == GL_LINEAR &&
                   (t.minFilter == GL_NEAREST_MIPMAP_NEAREST || t.minFilter == GL_NEAREST_MIPMAP_LINEAR)
               ? 0.5f
               : 0.0f;
}

}  // namespace platform::tinygl::soft
