// Loads FFmpeg's libraries by the sonames of the headers this program was
// built with, so that the entries' declarations and the libraries agree.
#include "recorder/ffmpeg_libraries.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {
namespace {

#define ZELMOR_SONAME(library, major) "lib" library ".so." AV_STRINGIFY(major)

enum Library { Util, Codec, Format, Resample, kLibraries };

// In the order each needs the ones before it.
constexpr const char* kSonames[kLibraries] = {
    ZELMOR_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    ZELMOR_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    ZELMOR_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    ZELMOR_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};

struct Loaded {
    std::once_flag once;
    bool ok = false;
    std::string why;
    FfmpegEntries entries;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

void load(Loaded& l) {
    void* handles[kLibraries] = {};
    for (int i = 0; i < kLibraries; ++i) {
        // Kept for the life of the process: the encoders' threads and the
        // codecs' own constructors must not go away under a writer.
        handles[i] = ::dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handles[i]) {
            const char* error = ::dlerror();
            l.why = std::string("FFmpeg's ") + kSonames[i] + " cannot be loaded" + (error ? ": " : "") +
                    (error ? error : "");
            return;
        }
    }
#define ZELMOR_FFMPEG_FIND(library, name)                                                   \
    l.entries.name = reinterpret_cast<decltype(&::name)>(::dlsym(handles[library], #name)); \
    if (!l.entries.name) {                                                                  \
        l.why = std::string("FFmpeg's ") + kSonames[library] + " has no " #name;            \
        return;                                                                             \
    }
    ZELMOR_FFMPEG_ENTRIES(ZELMOR_FFMPEG_FIND)
#undef ZELMOR_FFMPEG_FIND
    l.ok = true;
}

}  // namespace

bool loadFfmpegLibraries(std::string* why) {
    Loaded& l = loaded();
    std::call_once(l.once, [&l] { load(l); });
    if (!l.ok && why) *why = l.why;
    return l.ok;
}

const FfmpegEntries& ffmpeg() { return loaded().entries; }

}  // namespace platform
