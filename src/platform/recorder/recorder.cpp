// The recorder: writes every frame shown in a window as a video file with
// sound, as YUV4MPEG2 video or as one PNG a frame.
//
// Video files ("*.mp4", "*.mkv", "*.webm", "*.mov"): see video_file.h; the
// sound is what the player hands over after each frame, and each frame is
// timed by where in that sound it stands.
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
// Each y4m or PNG frame is converted straight from the shown pixels (large
// frames with their rows split over a few threads) into one buffer of a
// bounded queue; a writer thread of its own writes the buffers out in the
// order the frames were shown, so the file writes never hold up the
// drawing. A video file's frames go to its encoder, which has a writer
// thread of its own, in order with the sound.
//
// The target is created when the first frame is ready, so a run that fails
// to start leaves an existing file as it was. A write that fails (a full
// disk, a broken pipe) or memory that runs out stops the recording with one
// message on standard error giving the reason, and the process then ends
// with a failure status. A video keeps the whole frames written before the
// failure; a PNG that could not be written completely is removed. Where no
// window shows the frames (headless), the run ends there too: there is
// nothing left to show.
#include "recorder/recorder.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "graphics/present_hooks.h"
#include "graphics/shown_frames.h"
#include "intuition/intuition_internal.h"
#include "launcher/caller_path.h"
#include "player/player.h"
#include "recorder/frame_conversion.h"
#include "recorder/frame_queue.h"
#include "recorder/recording_file.h"
#include "recorder/row_bands.h"
#include "recorder/video_file.h"
#include "support/faults.h"
#include "support/usable_cores.h"

namespace {

enum class Kind { Y4m, Png, Video };

struct Session;

// One frame on its way into the queue: converted on whichever thread hands
// over its pixels.
struct Job {
    Session* session = nullptr;
    platform::FrameQueue::Ticket ticket;
    std::vector<uint32_t> scratch;  // two rows of the video's width
};

struct Session {
    std::mutex mutex;
    Kind kind = Kind::Y4m;
    std::string target;  // as the user gave it
    std::string pngDirectory;  // Png: the pattern's directory, absolute
    std::string pngShownDirectory;  // Png: the same as the user gave it
    std::string pngName;  // Png: the file name part of the pattern
    std::unique_ptr<platform::RecordingFile> video;  // Y4m: the video file, or standard output
    std::unique_ptr<platform::VideoFileWriter> encoder;  // Video
    std::vector<uint32_t> frame;  // Video: one frame as 0xAARRGGBB, the video's size
    std::mutex failMutex;
    int soundRate = 0;  // Video: of the sound muxed in; 0 for none
    int64_t shownAt = -1;  // Video: where in the sound the frame being shown stands
    bool failed = false;
    bool quitAsked = false;
    bool stopped = false;
    platform::VideoSize videoSize;  // from the first frame
    long frames = 0;  // written, counted on the writer thread
    std::thread::id presenter;  // the task that shows the frames
    std::unique_ptr<platform::FrameQueue> queue;
    std::vector<Job> jobs;  // one per queue slot
    std::unique_ptr<platform::RowBands> bands;  // large frames: rows converted on several threads
    std::vector<uint32_t> bandScratch;
    std::atomic<long> lostFrame{-1};  // the first frame that could not be drawn
};

// The recorder's state: the running session, if any. Made on first use and
// destroyed when the process ends; any task, under `mutex` (the session has
// locks of its own).
struct RecorderState {
    std::mutex mutex;
    std::shared_ptr<Session> session;
};
RecorderState& state() {
    static RecorderState s;
    return s;
}

// From a megapixel on, the presenting task's conversion is split over up to
// four threads.
constexpr long kBandedPixels = 1000000;
// The queue of frames waiting to be written holds at most this much (but
// always four frames).
constexpr size_t kMostQueuedBytes = size_t(256) << 20;
constexpr int kMostBands = 4;

// Any thread; says so once.
bool fail(Session& s, const std::string& what) {
    std::lock_guard<std::mutex> lock(s.failMutex);
    if (s.failed) return false;
    s.failed = true;
    platform::reportRecordingFailure(s.target, what);
    return false;
}

bool hasFailed(Session& s) {
    std::lock_guard<std::mutex> lock(s.failMutex);
    return s.failed;
}

// On the writer thread, like everything up to writeFrame.
bool writeY4m(Session& s, const uint8_t* planes, size_t size) {
    std::string why;
    if (s.frames == 0) {
        char header[128];
        const int n = std::snprintf(header, sizeof header,
                                    "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", s.videoSize.width,
                                    s.videoSize.height, platform::kFramesShownPerSecond);
        if (!s.video->write(header, size_t(n), &why)) return fail(s, why);
        s.video->commit();
    }
    if (!s.video->write("FRAME\n", 6, &why) || !s.video->write(planes, size, &why)) return fail(s, why);
    s.video->commit();
    return true;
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

// Writes 8-bit RGB rows as a PNG; false, with the reason in out.why, on
// failure.
bool writePngFile(const Session& s, const uint8_t* rgb, PngOutput& out) {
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
    png_set_IHDR(png, info, png_uint_32(s.videoSize.width), png_uint_32(s.videoSize.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.videoSize.height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * size_t(s.videoSize.width) * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(Session& s, const uint8_t* rgb) {
    const std::string name = frameName(s, s.frames + 1);
    platform::RecordingFile file(s.pngDirectory + name);
    PngOutput out;
    out.file = &file;
    const bool ok = writePngFile(s, rgb, out) && file.close(&out.why);
    if (!ok) {
        file.discard();
        return fail(s, "cannot write " + s.pngShownDirectory + name + ": " + out.why);
    }
    return true;
}

bool writeFrame(Session& s, const uint8_t* frame, size_t size) {
    bool ok;
    try {
        ok = s.kind == Kind::Y4m ? writeY4m(s, frame, size) : writePng(s, frame);
    } catch (const std::bad_alloc&) { ok = fail(s, std::strerror(ENOMEM)); }
    if (ok) ++s.frames;
    return ok;
}

void convertRows(Session& s, const platform::ShownFrame& frame, uint8_t* out, int begin, int end, uint32_t* scratch) {
    if (s.kind == Kind::Y4m)
        platform::convertToPlanar(frame, s.videoSize, out, begin, end, scratch);
    else
        platform::convertToRgb(frame, s.videoSize, out, begin, end, scratch);
}

struct Banded {
    Session* session;
    const platform::ShownFrame* frame;
    uint8_t* out;
};

// Fills the job's frame from the shown pixels; on the presenting task large
// frames are split into bands of rows.
void convertJob(void* context, const platform::ShownFrame* frame) {
    Job& job = *static_cast<Job*>(context);
    Session& s = *job.session;
    if (!frame) {
        // A frame that could not be drawn ends the recording: the file keeps
        // the frames before it and none after (no gap in the video).
        long none = -1;
        s.lostFrame.compare_exchange_strong(none, job.ticket.number);
        fail(s, "frame " + std::to_string(job.ticket.number + 1) + " could not be drawn");
        return s.queue->complete(job.ticket, false);
    }
    // Row pairs for the planes, rows for RGB.
    const int units = s.kind == Kind::Y4m ? (s.videoSize.height + 1) / 2 : s.videoSize.height;
    if (s.bands && std::this_thread::get_id() == s.presenter) {
        Banded banded{&s, frame, job.ticket.frame};
        s.bands->run(
            units,
            [](void* c, int band, int begin, int end) {
                Banded& b = *static_cast<Banded*>(c);
                uint32_t* scratch = b.session->bandScratch.data() +
                                    size_t(band) * 2 * size_t(b.session->videoSize.width);
                convertRows(*b.session, *b.frame, b.out, begin, end, scratch);
            },
            &banded);
    } else {
        convertRows(s, *frame, job.ticket.frame, 0, units, job.scratch.data());
    }
    s.queue->complete(job.ticket);
}

// A video file's frame, on the presenting task: the encoder takes the
// frames in order with the sound.
void captureForEncoder(void* context, const platform::ShownFrame* frame) {
    Session& s = *static_cast<Session*>(context);
    s.frame.resize(size_t(s.videoSize.width) * size_t(s.videoSize.height));
    if (frame) {
        platform::convertToArgb(*frame, s.videoSize, s.frame.data(), 0, s.videoSize.height);
    } else {
        std::fill(s.frame.begin(), s.frame.end(), 0xFF000000u);
    }
    // Timed by the sound it shows (in real time frames may be dropped),
    // else one after the other.
    const int64_t pts = s.soundRate > 0 && s.shownAt >= 0
                            ? (s.shownAt * platform::kFramesShownPerSecond + s.soundRate / 2) / s.soundRate
                            : -1;
    s.encoder->addFrame(s.frame, s.videoSize.width, s.videoSize.height, pts);
    const std::string why = s.encoder->failure();
    if (!why.empty()) fail(s, why);
}

// The first frame fixes the video's size and sets up the queue.
bool begin(Session& s, const BitMap& source, int width, int height) {
    s.videoSize.width = std::min(width, int(source.Width));
    s.videoSize.height = std::min(height, int(source.Rows));
    if (s.videoSize.width <= 0 || s.videoSize.height <= 0) return false;
    s.presenter = std::this_thread::get_id();
    if (s.kind == Kind::Video) return true;
    const int cores = platform::usableCores();
    const size_t bytes = s.kind == Kind::Y4m ? platform::planarSize(s.videoSize) : platform::rgbSize(s.videoSize);
    // Room for the frames every GL worker may have in flight at once (two
    // each), and more, within kMostQueuedBytes.
    const int byBytes = int(std::min<size_t>(kMostQueuedBytes / std::max<size_t>(bytes, 1), 64));
    const int depth = std::max(std::min(4 * cores, byBytes), 4);
    s.jobs.resize(size_t(depth));
    for (Job& job : s.jobs) {
        job.session = &s;
        job.scratch.assign(2 * size_t(s.videoSize.width), 0);
    }
    const long pixels = long(s.videoSize.width) * s.videoSize.height;
    const int bands = std::min(cores, kMostBands);
    if (pixels >= kBandedPixels && bands > 1) {
        s.bandScratch.assign(size_t(bands) * 2 * size_t(s.videoSize.width), 0);
        s.bands = std::make_unique<platform::RowBands>(bands);
    }
    Session* self = &s;
    s.queue = std::make_unique<platform::FrameQueue>(
        bytes, depth, [self](const uint8_t* frame, size_t size, long number) {
            // Frames are written in order: none after one that was lost.
            const long lost = self->lostFrame;
            return (lost < 0 || number < lost) && writeFrame(*self, frame, size);
        });
    if (!s.queue->startFailure().empty()) return fail(s, s.queue->startFailure());
    return true;
}

void onPresent(const std::weak_ptr<Session>& weak, const BitMap& source, int width, int height) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->stopped || width <= 0 || height <= 0) return;
    if (!hasFailed(*s)) {
        try {
            if (faults::hit("RecorderMemory")) throw std::bad_alloc();
            if (s->kind == Kind::Video) {
                if (s->videoSize.width > 0 || begin(*s, source, width, height)) {
                    // A frame still being drawn elsewhere is waited for here.
                    platform::settleBitMap(&source);
                    platform::readShownFrame(source, width, height, captureForEncoder, s.get());
                }
            } else if (s->queue || begin(*s, source, width, height)) {
                const platform::FrameQueue::Ticket ticket = s->queue->reserve();
                if (ticket.frame) {
                    Job& job = s->jobs[size_t(ticket.number % long(s->jobs.size()))];
                    job.ticket = ticket;
                    platform::readShownFrame(source, width, height, convertJob, &job);
                }
            }
        } catch (const std::bad_alloc&) { fail(*s, std::strerror(ENOMEM)); }
    }
    if (hasFailed(*s) && !s->quitAsked && platform::isHeadless()) {
        s->quitAsked = true;
        platform::requestQuit();
    }
}

void onSound(const std::weak_ptr<Session>& weak, const int16_t* stereo, size_t frames, int64_t shownAt) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->stopped || hasFailed(*s) || !s->encoder) return;
    s->shownAt = shownAt;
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
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().session) why = "a recording is running already";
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
        session->soundRate = video.soundRate;
        if (platform::RecordingFile::check(target, &why))
            session->encoder = platform::VideoFileWriter::create(target, video, &why);
    } else {
        why =
            "give a file NAME.mp4, NAME.mkv, NAME.webm, NAME.mov or NAME.y4m, - for standard output, or a PNG "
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
        std::lock_guard<std::mutex> lock(state().mutex);
        state().session = session;
    }
    // The listener holds the session weakly: once stopped it does nothing,
    // and present listeners are only ever removed all at once.
    std::weak_ptr<Session> weak = session;
    platform::addPresentListener(
        [weak](const BitMap& source, int width, int height) { onPresent(weak, source, width, height); });
    if (session->encoder)
        platform::setPlayerAudioListener(
            [weak](const int16_t* stereo, size_t frames, int64_t shownAt) { onSound(weak, stereo, frames, shownAt); });
    return true;
}

void platform::stopRecorder() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        s.swap(state().session);
    }
    if (!s) return;
    if (s->encoder) platform::setPlayerAudioListener(nullptr);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopped = true;
    // Every frame taken is written before the file closes.
    if (s->queue) s->queue->finish();
    std::string why;
    if (s->encoder && !s->encoder->finish(&why)) fail(*s, why);
    s->encoder.reset();
    if (s->video && !s->video->close(&why)) fail(*s, why);
    s->video.reset();
}
