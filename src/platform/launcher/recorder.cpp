// The recorder: writes every frame shown in a window as a video file with
// sound, as YUV4MPEG2 video or as one PNG a frame.
//
// Video files ("*.mp4", "*.mkv", "*.webm", "*.mov"): see video_file.h; the
// sound is what the player hands over for each frame (in virtual time).
//
// YUV4MPEG2 ("*.y4m", or "-" for standard output): 15 frames a second,
// square pixels, progressive, 4:2:0 chroma sited as in JPEG, full-range
// BT.601 colours (the JPEG/JFIF conversion), said so in the header with
// XCOLORRANGE=FULL so that decoders do not stretch the levels as if they
// were limited range. The size is that of the first
// frame; a later frame of another size is cropped to it, or padded with
// black where it is smaller, both from the top-left corner. An odd width or
// height gives chroma planes of half the size rounded up.
//
// PNG ("*.png" with one printf-style frame number such as %05d): one 8-bit
// RGB file a frame, numbered from 1 (as ffmpeg numbers its image sequences).
// The directory must exist already; none is created.
//
// Pixels: the bitmaps shown are 32-bit 0xAARRGGBB; a bitmap of depth 8 or
// less has no palette here, so its pens are written as grey levels.
//
// The target is created when the first frame is ready, so a run that fails
// to start leaves an existing file as it was. A write that fails (a full
// disk, a broken pipe) or memory that runs out stops the recording with one
// message on standard error giving the reason, and the process then ends
// with a failure status. A video keeps the whole frames written before the
// failure; a PNG that could not be written completely is removed. Where no
// window shows the frames (headless), the run ends there too: there is
// nothing left to show.
#include "launcher/recorder.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "graphics/present_hooks.h"
#include "intuition/intuition_internal.h"
#include "launcher/caller_path.h"
#include "launcher/recording_file.h"
#include "launcher/video_file.h"
#include "player/player.h"
#include "support/faults.h"

namespace {

enum class Kind { Y4m, Png, Video };

struct Session {
    std::mutex mutex;
    Kind kind = Kind::Y4m;
    std::string target;         // as the user gave it
    std::string pngDirectory;   // Png: the pattern's directory, absolute
    std::string pngShownDirectory;  // Png: the same as the user gave it
    std::string pngName;        // Png: the file name part of the pattern
    std::unique_ptr<platform::RecordingFile> video;  // Y4m: the video file, or standard output
    std::unique_ptr<platform::VideoFileWriter> encoder;  // Video
    bool failed = false;
    bool quitAsked = false;
    bool stopped = false;
    int width = 0, height = 0;  // of the video, from its first frame
    long frames = 0;
    std::vector<uint32_t> frame;  // one frame as 0xAARRGGBB, the video's size
    std::vector<UBYTE> planes;
    std::vector<UBYTE> row;
};

std::mutex gSessionMutex;
std::shared_ptr<Session> gSession;

// Copies the shown part of the bitmap into s.frame at the session's size as
// 0xAARRGGBB (a bitmap of 8 bits or less as grey); what the bitmap does not
// cover is black.
void capture(Session& s, const BitMap& bm, int width, int height) {
    const int w = bm.Pixels ? std::min({width, int(bm.Width), s.width}) : 0;
    const int h = bm.Pixels ? std::min({height, int(bm.Rows), s.height}) : 0;
    s.frame.resize(size_t(s.width) * size_t(s.height));
    if (w < s.width || h < s.height) std::fill(s.frame.begin(), s.frame.end(), 0xFF000000u);
    for (int y = 0; y < h; ++y) {
        uint32_t* out = &s.frame[size_t(y) * size_t(s.width)];
        const UBYTE* row = bm.Pixels + size_t(y) * bm.BytesPerRow;
        if (bm.Depth > 8) {
            std::memcpy(out, row, size_t(w) * 4);
        } else {
            for (int x = 0; x < w; ++x) out[x] = 0xFF000000u | (uint32_t(row[x]) * 0x010101u);
        }
    }
}

UBYTE clampByte(int v) { return UBYTE(v < 0 ? 0 : v > 255 ? 255 : v); }

// Full-range BT.601 in 16-bit fixed point; the coefficients of each row sum
// to exactly 1 (Y) or 0 (Cb, Cr), so greys give Cb = Cr = 128.
UBYTE lumaOf(int r, int g, int b) { return clampByte((19595 * r + 38470 * g + 7471 * b + 32768) >> 16); }
UBYTE cbOf(int r, int g, int b) { return clampByte((-11058 * r - 21710 * g + 32768 * b + (128 << 16) + 32768) >> 16); }
UBYTE crOf(int r, int g, int b) { return clampByte((32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32768) >> 16); }

void fail(Session& s, const std::string& what) {
    if (s.failed) return;
    s.failed = true;
    platform::reportRecordingFailure(s.target, what);
}

void writeY4m(Session& s) {
    std::string why;
    if (s.frames == 0) {
        char header[128];
        const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", s.width,
                                    s.height, platform::kFramesShownPerSecond);
        if (!s.video->write(header, size_t(n), &why)) return fail(s, why);
        s.video->commit();
    }
    const int w = s.width, h = s.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    s.planes.resize(size_t(w) * h + 2 * size_t(cw) * ch);
    UBYTE* y = s.planes.data();
    UBYTE* cb = y + size_t(w) * h;
    UBYTE* cr = cb + size_t(cw) * ch;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint32_t p = s.frame[size_t(j) * w + i];
            y[size_t(j) * w + i] = lumaOf(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF));
        }
    // Chroma of the mean colour of each 2x2 block (of its pixels inside the frame).
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * i + dx, yy = 2 * j + dy;
                    if (x >= w || yy >= h) continue;
                    const uint32_t p = s.frame[size_t(yy) * w + x];
                    r += int(p >> 16 & 0xFF);
                    g += int(p >> 8 & 0xFF);
                    b += int(p & 0xFF);
                    ++n;
                }
            r = (r + n / 2) / n;
            g = (g + n / 2) / n;
            b = (b + n / 2) / n;
            cb[size_t(j) * cw + i] = cbOf(r, g, b);
            cr[size_t(j) * cw + i] = crOf(r, g, b);
        }
    if (!s.video->write("FRAME\n", 6, &why) || !s.video->write(s.planes.data(), s.planes.size(), &why))
        return fail(s, why);
    s.video->commit();
}

std::string frameName(const Session& s, long number) {
    char name[4096];
    std::snprintf(name, sizeof name, s.pngName.c_str(), static_cast<int>(number));
    return name;
}

// One PNG being written: where its bytes go and why they could not.
struct PngOutput {
    jmp_buf jump;
    platform::RecordingFile* file = nullptr;
    std::string why;
};
void onPngError(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
    if (out->why.empty()) out->why = message;
    std::longjmp(out->jump, 1);
}
void onPngWarning(png_structp, png_const_charp) {}
void onPngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (!out->file->write(data, size, &out->why)) png_error(png, "write failed");
}
void onPngFlush(png_structp) {}

// Writes s.frame as an 8-bit RGB PNG; false, with the reason in out.why, on
// failure.
bool writePngFile(Session& s, PngOutput& out) {
    out.why = std::strerror(ENOMEM);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    out.why.clear();
    png_set_error_fn(png, &out, onPngError, onPngWarning);
    if (setjmp(out.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, onPngWrite, onPngFlush);
    // Frames are written as fast as they are drawn: light compression.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    UBYTE* row = s.row.data();
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const uint32_t p = s.frame[size_t(y) * s.width + x];
            row[x * 3] = UBYTE(p >> 16);
            row[x * 3 + 1] = UBYTE(p >> 8);
            row[x * 3 + 2] = UBYTE(p);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void writePng(Session& s) {
    const std::string name = frameName(s, s.frames + 1);
    s.row.resize(size_t(s.width) * 3);
    platform::RecordingFile file(s.pngDirectory + name);
    PngOutput out;
    out.file = &file;
    bool ok = writePngFile(s, out) && file.close(&out.why);
    if (!ok) {
        file.discard();
        fail(s, "cannot write " + s.pngShownDirectory + name + ": " + out.why);
    }
}

void onPresent(const std::weak_ptr<Session>& weak, const BitMap& source, int width, int height) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->stopped || width <= 0 || height <= 0) return;
    if (!s->failed) {
        if (s->frames == 0) {
            s->width = std::min(width, int(source.Width));
            s->height = std::min(height, int(source.Rows));
            if (s->width <= 0 || s->height <= 0) return;
        }
        try {
            if (faults::hit("RecorderMemory")) throw std::bad_alloc();
            capture(*s, source, width, height);
            if (s->kind == Kind::Y4m) {
                writeY4m(*s);
            } else if (s->kind == Kind::Png) {
                writePng(*s);
            } else {
                s->encoder->addFrame(s->frame, s->width, s->height);
                const std::string why = s->encoder->failure();
                if (!why.empty()) fail(*s, why);
            }
        } catch (const std::bad_alloc&) {
            fail(*s, std::strerror(ENOMEM));
        }
        if (!s->failed) ++s->frames;
    }
    if (s->failed && !s->quitAsked && platform::isHeadless()) {
        s->quitAsked = true;
        platform::requestQuit();
    }
}

void onSound(const std::weak_ptr<Session>& weak, const int16_t* stereo, size_t frames) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->stopped || s->failed || !s->encoder) return;
    s->encoder->addSound(stereo, frames);
}

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A PNG pattern holds exactly one conversion %d (or %i, %u), with an
// optional 0 flag and a width of at most two digits, and no other %.
bool validPattern(const std::string& pattern, std::string* why) {
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '0') ++j;
        size_t digits = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 3) ++j, ++digits;
        if (digits > 2 || j >= pattern.size() || !std::strchr("diu", pattern[j])) {
            *why = "only one frame number such as %05d may stand after a % (width up to 99)";
            return false;
        }
        ++conversions;
        i = j;
    }
    if (conversions != 1) {
        *why = conversions == 0 ? "it has no frame number such as %05d" : "it has more than one frame number";
        return false;
    }
    const size_t slash = pattern.rfind('/');
    if (slash != std::string::npos && pattern.find('%') < slash) {
        *why = "the frame number must be in the file name, not in a directory";
        return false;
    }
    return true;
}

}  // namespace

bool platform::startRecorder(const std::string& target, std::string* error, const platform::RecordingOptions& options) {
    std::string why;
    auto session = std::make_shared<Session>();
    session->target = target;
    {
        std::lock_guard<std::mutex> lock(gSessionMutex);
        if (gSession) why = "a recording is running already";
    }
    if (!why.empty()) {
    } else if (target.size() > 4000) {
        why = "the name is too long";
    } else if (target == "-") {
        session->kind = Kind::Y4m;
        if (isatty(STDOUT_FILENO)) why = "standard output is a terminal; send it to a file or a pipe";
    } else if (endsWith(target, ".y4m")) {
        session->kind = Kind::Y4m;
        platform::RecordingFile::check(target, &why);
    } else if (endsWith(target, ".png")) {
        session->kind = Kind::Png;
        if (validPattern(target, &why)) platform::RecordingFile::check(target, &why);
    } else if (platform::isVideoFileName(target)) {
        session->kind = Kind::Video;
        platform::VideoFileOptions video;
        video.crf = options.crf;
        video.soundRate = options.sound && platform::playerRecordsSound() ? platform::playerRate() : 0;
        if (platform::RecordingFile::check(target, &why)) session->encoder = platform::VideoFileWriter::create(target, video, &why);
    } else {
        why = "give a file NAME.mp4, NAME.mkv, NAME.webm, NAME.mov or NAME.y4m, - for standard output, or a PNG "
              "pattern such as frames/%05d.png";
    }
    if (why.empty() && options.crf >= 0 && session->kind != Kind::Video)
        why = "--crf applies only to video files (mp4, mkv, webm, mov)";
    if (!why.empty()) {
        if (error) *error = "cannot record to " + target + ": " + why;
        return false;
    }
    if (session->kind == Kind::Y4m) {
        session->video = std::make_unique<platform::RecordingFile>(target);
    } else if (session->kind == Kind::Png) {
        const size_t slash = target.rfind('/');
        session->pngName = slash == std::string::npos ? target : target.substr(slash + 1);
        session->pngShownDirectory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        session->pngDirectory = platform::callerPath(slash == std::string::npos ? "." : target.substr(0, slash + 1));
        if (session->pngDirectory.back() != '/') session->pngDirectory += '/';
    }
    {
        std::lock_guard<std::mutex> lock(gSessionMutex);
        gSession = session;
    }
    // The listener holds the session weakly: once stopped it does nothing,
    // and present listeners are only ever removed all at once.
    std::weak_ptr<Session> weak = session;
    platform::addPresentListener([weak](const BitMap& source, int width, int height) { onPresent(weak, source, width, height); });
    if (session->encoder)
        platform::setPlayerAudioListener([weak](const int16_t* stereo, size_t frames) { onSound(weak, stereo, frames); });
    return true;
}

void platform::stopRecorder() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(gSessionMutex);
        s.swap(gSession);
    }
    if (!s) return;
    if (s->encoder) platform::setPlayerAudioListener(nullptr);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopped = true;
    std::string why;
    if (s->encoder && !s->encoder->finish(&why)) fail(*s, why);
    s->encoder.reset();
    if (s->video && !s->video->close(&why)) fail(*s, why);
    s->video.reset();
}
