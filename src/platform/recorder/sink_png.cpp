// PNG ("*.png" with one printf-style frame number such as %05d): one 8-bit
// RGB file a frame, numbered from 1 (as ffmpeg numbers its image sequences).
// The directory must exist already; none is created. A PNG that could not
// be written completely is removed.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "launcher/caller_path.h"
#include "recorder/queued_frames.h"
#include "recorder/recording_file.h"
#include "recorder/recording_sink.h"

namespace {

using platform::recorder::QueuedFrames;
using platform::recorder::RecordingFailure;
using platform::recorder::RecordingSink;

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

// Writes 8-bit RGB rows as a PNG; false, with the reason in out.why, on
// failure.
bool writePngFile(platform::VideoSize size, const uint8_t* rgb, PngOutput& out) {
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
    png_set_IHDR(png, info, png_uint_32(size.width), png_uint_32(size.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size.height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * size_t(size.width) * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

class PngSink : public RecordingSink {
public:
    PngSink(const std::string& target, RecordingFailure& failure) : failure_(failure) {
        const size_t slash = target.rfind('/');
        name_ = slash == std::string::npos ? target : target.substr(slash + 1);
        shownDirectory_ = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        directory_ = platform::callerPath(slash == std::string::npos ? "." : target.substr(0, slash + 1));
        if (directory_.back() != '/') directory_ += '/';
    }

    void begin(platform::VideoSize size) override {
        size_ = size;
        frames_ = std::make_unique<QueuedFrames>(
            size, platform::rgbSize(size), size.height, platform::convertToRgb,
            [this](const uint8_t* rgb, size_t) { return write(rgb); }, failure_);
    }
    void frame(const BitMap& source, int width, int height) override { frames_->add(source, width, height); }
    bool finish(std::string*) override {
        if (frames_) frames_->finish();
        return true;
    }

private:
    std::string frameName(long number) const {
        char name[4096];
        std::snprintf(name, sizeof name, name_.c_str(), static_cast<int>(number));
        return name;
    }
    // On the writer thread.
    bool write(const uint8_t* rgb) {
        const std::string name = frameName(written_ + 1);
        platform::RecordingFile file(directory_ + name);
        PngOutput out;
        out.file = &file;
        const bool ok = writePngFile(size_, rgb, out) && file.close(&out.why);
        if (!ok) {
            file.discard();
            return failure_.fail("cannot write " + shownDirectory_ + name + ": " + out.why);
        }
        ++written_;
        return true;
    }

    RecordingFailure& failure_;
    std::string directory_;  // the pattern's directory, absolute
    std::string shownDirectory_;  // the same as the user gave it
    std::string name_;  // the file name part of the pattern
    platform::VideoSize size_;
    long written_ = 0;  // frames written, counted on the writer thread
    std::unique_ptr<QueuedFrames> frames_;
};

}  // namespace

const platform::recorder::RecordingFormat platform::recorder::kPngFormat = {
    [](const std::string& target) { return target.ends_with(".png"); },
    false,
    false,
    [](const std::string& target, const platform::RecordingOptions&, std::string* why) {
        return validPattern(target, why) && platform::RecordingFile::check(target, why);
    },
    [](const std::string& target, const platform::RecordingOptions&, RecordingFailure& failure,
       std::string*) -> std::unique_ptr<RecordingSink> { return std::make_unique<PngSink>(target, failure); },
};
