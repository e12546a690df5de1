// Video files through libavformat, libavcodec and libswresample.
//
// Picture: 15 frames a second, yuv420p, limited ("TV") range, so that every
// player shows the levels drawn; the matrix is BT.601 below 720 rows and
// BT.709 from 720 on (what players assume for untagged video of that size),
// and range, matrix, primaries and transfer are tagged in the stream. An odd
// width or height is padded to even by repeating the last column or row.
// H.264 (libx264, preset medium, CRF 20 by default) or VP9 (libvpx, CRF 31,
// constant quality).
//
// Sound: AAC (192 kb/s) or Opus (160 kb/s), at the source's rate where the
// encoder takes it, else resampled to 48 kHz. The sound starts at 0 and a
// frame at the time it is given (in fifteenths of a second: frame n at n/15 s
// in an offline render; in real time where in the sound it was shown, so
// frames dropped leave a gap instead of pulling the pictures ahead of the
// sound).
//
// The bytes go through a RecordingFile: the file is created with the first
// bytes (after the first frame), a failed write reports the system's reason,
// and what was written up to the last whole fragment or cluster stays.
//
// Files: mp4 and mov are fragmented (a fragment a second; the index of the
// streams is written with the first fragment, so that its edit lists start
// both streams as drawn), mkv and webm are written a cluster a second, so a
// recording cut short (a full disk, a crash) plays up to its last whole
// second.
#include "recorder/video_file.h"

#include "recorder/ffmpeg_libraries.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "graphics/present_hooks.h"
#include "recorder/frame_conversion.h"
#include "recorder/recording_file.h"
#include "support/run_status.h"
#include "support/threads.h"

namespace {

const platform::FfmpegEntries& ff() { return platform::ffmpeg(); }

// Frames the program may run ahead of the writer before it waits.
constexpr size_t kQueuedFrames = 4;

struct Codecs {
    const char* video;
    const char* videoName;
    const char* sound;
    const char* soundName;
    int maxCrf, defaultCrf;
    long soundBitRate;
};

const Codecs kH264{"libx264", "H.264 (libx264)", "aac", "AAC", 51, 20, 192000};
const Codecs kVp9{"libvpx-vp9", "VP9 (libvpx-vp9)", "libopus", "Opus (libopus)", 63, 31, 160000};

// Pictures of this many coded rows or more take the BT.709 matrix, smaller
// ones BT.601 (what players assume for untagged video of that size).
bool hdPicture(int codedHeight) { return codedHeight >= 720; }

const Codecs& codecsFor(const std::string& path) { return path.ends_with(".webm") ? kVp9 : kH264; }

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, text, sizeof text);
    return text;
}

// The rate the sound encoder takes nearest to the source's: the source's
// own when listed, else 48 kHz, else the encoder's first.
int soundRateFor(const AVCodec* codec, int sourceRate) {
    if (!codec->supported_samplerates) return sourceRate;
    bool has48 = false;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == sourceRate) return sourceRate;
        has48 = has48 || *r == 48000;
    }
    return has48 ? 48000 : codec->supported_samplerates[0];
}

}  // namespace

bool platform::isVideoFileName(const std::string& path) {
    return path.ends_with(".mp4") || path.ends_with(".mkv") || path.ends_with(".webm") || path.ends_with(".mov");
}

// The file and its encoders; used by the writer thread only.
class Encoding {
public:
    Encoding(std::string path, const Codecs& codecs, platform::VideoFileOptions options)
        : path_(std::move(path)), file_(path_), codecs_(codecs), options_(options) {}
    ~Encoding() { release(); }

    // Creates the file for pictures of width x height and writes its header.
    bool open(int width, int height, std::string* error) {
        width_ = width;
        height_ = height;
        codedWidth_ = (width + 1) & ~1;
        codedHeight_ = (height + 1) & ~1;
        int err = ff().avformat_alloc_output_context2(&format_, nullptr, nullptr, path_.c_str());
        if (err < 0 || !format_) return failed(error, "cannot set up the container", err);
        if (!openVideo(error)) return false;
        if (options_.soundRate > 0 && !openSound(error)) return false;
        if (!openOutput(error)) return false;
        AVDictionary* muxing = nullptr;
        if (path_.ends_with(".mp4") || path_.ends_with(".mov")) {
            ff().av_dict_set(&muxing, "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
            ff().av_dict_set(&muxing, "frag_duration", "1000000", 0);
        } else {
            ff().av_dict_set(&muxing, "cluster_time_limit", "1000", 0);
        }
        err = ff().avformat_write_header(format_, &muxing);
        ff().av_dict_free(&muxing);
        if (err < 0) return failed(error, "cannot write the header", err);
        return commitWritten(error);
    }

    // One picture's planes (videoPlanarSize of the coded size, tightly
    // packed).
    bool addFrame(const uint8_t* planes, int64_t pts, std::string* error) {
        int err = ff().av_frame_make_writable(picture_);
        if (err < 0) return failed(error, "out of memory", err);
        const int widths[3] = {codedWidth_, codedWidth_ / 2, codedWidth_ / 2};
        const int heights[3] = {codedHeight_, codedHeight_ / 2, codedHeight_ / 2};
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < heights[p]; ++y)
                std::memcpy(picture_->data[p] + ptrdiff_t(y) * picture_->linesize[p],
                            planes + size_t(y) * size_t(widths[p]), size_t(widths[p]));
            planes += size_t(widths[p]) * size_t(heights[p]);
        }
        picture_->pts = pts > lastPts_ ? pts : lastPts_ + 1;
        lastPts_ = picture_->pts;
        return encode(video_, videoStream_, picture_, error);
    }

    bool addSound(const int16_t* stereo, size_t frames, std::string* error) {
        if (!sound_ || frames == 0) return true;
        return convertSound(reinterpret_cast<const uint8_t*>(stereo), int(frames), error) &&
               encodeWholeSoundFrames(false, error);
    }

    // The encoders' last packets, the trailer, the file closed.
    bool finish(std::string* error) {
        if (!format_) return true;
        bool ok = true;
        if (sound_) {
            ok = convertSound(nullptr, 0, error) && encodeWholeSoundFrames(true, error) &&
                 encode(sound_, soundStream_, nullptr, error);
        }
        ok = ok && encode(video_, videoStream_, nullptr, error);
        if (ok) {
            int err = ff().av_write_trailer(format_);
            if (err < 0) ok = failed(error, "cannot finish the file", err);
        }
        ok = closeFile(error) && ok;
        release();
        return ok;
    }

    // Closes what was written without finishing it (after a failure).
    void abandon() {
        std::string ignored;
        if (format_) closeFile(&ignored);
        release();
    }

private:
    // The reason of a failure: the file's own for a failed write.
    bool failed(std::string* error, const char* what, int code) {
        if (error) *error = !ioError_.empty() ? ioError_ : std::string(what) + (code < 0 ? ": " + averror(code) : "");
        return false;
    }

    bool openVideo(std::string* error) {
        const AVCodec* codec = ff().avcodec_find_encoder_by_name(codecs_.video);
        if (!codec) return failed(error, "this FFmpeg has no video encoder", 0);
        video_ = ff().avcodec_alloc_context3(codec);
        if (!video_) return failed(error, "out of memory", AVERROR(ENOMEM));
        video_->width = codedWidth_;
        video_->height = codedHeight_;
        video_->time_base = AVRational{1, platform::kFramesShownPerSecond};
        video_->framerate = AVRational{platform::kFramesShownPerSecond, 1};
        video_->sample_aspect_ratio = AVRational{1, 1};
        video_->pix_fmt = AV_PIX_FMT_YUV420P;
        video_->gop_size = 10 * platform::kFramesShownPerSecond;
        const bool hd = hdPicture(codedHeight_);
        video_->color_range = AVCOL_RANGE_MPEG;
        video_->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        video_->color_primaries = AVCOL_PRI_BT709;
        video_->color_trc = AVCOL_TRC_BT709;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int crf = options_.crf >= 0 ? options_.crf : codecs_.defaultCrf;
        ff().av_opt_set_int(video_->priv_data, "crf", crf, 0);
        if (codec->id == AV_CODEC_ID_H264) {
            ff().av_opt_set(video_->priv_data, "preset", "medium", 0);
        } else {
            video_->bit_rate = 0;  // constant quality
            ff().av_opt_set(video_->priv_data, "deadline", "good", 0);
            ff().av_opt_set_int(video_->priv_data, "cpu-used", 4, 0);
            ff().av_opt_set_int(video_->priv_data, "row-mt", 1, 0);
        }
        int err = ff().avcodec_open2(video_, codec, nullptr);
        if (err < 0) return failed(error, "cannot open the video encoder", err);
        videoStream_ = ff().avformat_new_stream(format_, nullptr);
        if (!videoStream_) return failed(error, "out of memory", AVERROR(ENOMEM));
        videoStream_->time_base = video_->time_base;
        videoStream_->avg_frame_rate = video_->framerate;
        err = ff().avcodec_parameters_from_context(videoStream_->codecpar, video_);
        if (err < 0) return failed(error, "cannot set up the video stream", err);

        picture_ = ff().av_frame_alloc();
        if (!picture_) return failed(error, "out of memory", AVERROR(ENOMEM));
        picture_->format = video_->pix_fmt;
        picture_->width = codedWidth_;
        picture_->height = codedHeight_;
        err = ff().av_frame_get_buffer(picture_, 0);
        if (err < 0) return failed(error, "out of memory", err);
        return true;
    }

    bool openSound(std::string* error) {
        const AVCodec* codec = ff().avcodec_find_encoder_by_name(codecs_.sound);
        if (!codec) return failed(error, "this FFmpeg has no sound encoder", 0);
        sound_ = ff().avcodec_alloc_context3(codec);
        if (!sound_) return failed(error, "out of memory", AVERROR(ENOMEM));
        sound_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        sound_->sample_rate = soundRateFor(codec, options_.soundRate);
        ff().av_channel_layout_default(&sound_->ch_layout, 2);
        sound_->bit_rate = codecs_.soundBitRate;
        sound_->time_base = AVRational{1, sound_->sample_rate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = ff().avcodec_open2(sound_, codec, nullptr);
        if (err < 0) return failed(error, "cannot open the sound encoder", err);
        soundStream_ = ff().avformat_new_stream(format_, nullptr);
        if (!soundStream_) return failed(error, "out of memory", AVERROR(ENOMEM));
        soundStream_->time_base = sound_->time_base;
        err = ff().avcodec_parameters_from_context(soundStream_->codecpar, sound_);
        if (err < 0) return failed(error, "cannot set up the sound stream", err);

        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        err = ff().swr_alloc_set_opts2(&resampler_, &sound_->ch_layout, sound_->sample_fmt, sound_->sample_rate,
                                       &stereo, AV_SAMPLE_FMT_S16, options_.soundRate, 0, nullptr);
        if (err < 0 || (err = ff().swr_init(resampler_)) < 0) return failed(error, "cannot set up the resampler", err);
        soundFrameSize_ = sound_->frame_size > 0 ? sound_->frame_size : 1024;
        fifo_ = ff().av_audio_fifo_alloc(sound_->sample_fmt, 2, soundFrameSize_);
        if (!fifo_) return failed(error, "out of memory", AVERROR(ENOMEM));
        return true;
    }

    // Converts `frames` interleaved 16-bit stereo frames (none: the
    // resampler's rest) into the FIFO of the encoder's samples.
    bool convertSound(const uint8_t* stereo, int frames, std::string* error) {
        const int room = ff().swr_get_out_samples(resampler_, frames);
        if (room <= 0) return true;
        uint8_t** planes = nullptr;
        int err = ff().av_samples_alloc_array_and_samples(&planes, nullptr, 2, room, sound_->sample_fmt, 0);
        if (err < 0) return failed(error, "out of memory", err);
        const uint8_t* in[1] = {stereo};
        int got = ff().swr_convert(resampler_, planes, room, stereo ? in : nullptr, frames);
        if (got > 0 && ff().av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got) < got)
            got = AVERROR(ENOMEM);
        ff().av_freep(&planes[0]);
        ff().av_freep(&planes);
        if (got < 0) return failed(error, "cannot convert the sound", got);
        return true;
    }

    // Encodes the FIFO in the encoder's frame size; at the end also the
    // shorter rest.
    bool encodeWholeSoundFrames(bool atEnd, std::string* error) {
        for (;;) {
            const int available = ff().av_audio_fifo_size(fifo_);
            const int count = std::min(available, soundFrameSize_);
            if (count == 0 || (count < soundFrameSize_ && !atEnd)) return true;
            AVFrame* frame = ff().av_frame_alloc();
            if (!frame) return failed(error, "out of memory", AVERROR(ENOMEM));
            frame->nb_samples = count;
            frame->format = sound_->sample_fmt;
            frame->sample_rate = sound_->sample_rate;
            int err = ff().av_channel_layout_copy(&frame->ch_layout, &sound_->ch_layout);
            if (err >= 0) err = ff().av_frame_get_buffer(frame, 0);
            if (err >= 0 && ff().av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), count) < count)
                err = AVERROR(EIO);
            frame->pts = soundSamplesSent_;
            soundSamplesSent_ += count;
            bool ok = err >= 0 ? encode(sound_, soundStream_, frame, error) : failed(error, "out of memory", err);
            ff().av_frame_free(&frame);
            if (!ok) return false;
        }
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
        int err = ff().avcodec_send_frame(codec, frame);
        if (err < 0) return failed(error, "cannot encode", err);
        AVPacket* packet = ff().av_packet_alloc();
        if (!packet) return failed(error, "out of memory", AVERROR(ENOMEM));
        bool ok = true;
        for (;;) {
            err = ff().avcodec_receive_packet(codec, packet);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
            if (err < 0) {
                ok = failed(error, "cannot encode", err);
                break;
            }
            ff().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            err = ff().av_interleaved_write_frame(format_, packet);
            if (err < 0) {
                ok = failed(error, "cannot write", err);
                break;
            }
            if (!commitWritten(error)) {
                ok = false;
                break;
            }
        }
        ff().av_packet_free(&packet);
        return ok;
    }

    // The muxer writes through the RecordingFile.
    bool openOutput(std::string* error) {
        constexpr int kBufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(ff().av_malloc(kBufferSize));
        if (buffer)
            format_->pb = ff().avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Encoding::writeBytes,
                                                  &Encoding::seekBytes);
        if (!format_->pb) {
            ff().av_free(buffer);
            return failed(error, "out of memory", AVERROR(ENOMEM));
        }
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        return true;
    }

    static int writeBytes(void* self, uint8_t* bytes, int size) {
        auto* e = static_cast<Encoding*>(self);
        if (e->file_.write(bytes, size_t(size), &e->ioError_)) return size;
        return AVERROR(EIO);
    }

    static int64_t seekBytes(void* self, int64_t offset, int whence) {
        auto* e = static_cast<Encoding*>(self);
        if (whence & AVSEEK_SIZE) return e->file_.size();
        const off_t position = e->file_.seek(off_t(offset), whence & ~AVSEEK_FORCE, &e->ioError_);
        return position < 0 ? AVERROR(EIO) : position;
    }

    // What the muxer wrote so far is whole (it writes a fragment or a
    // cluster at a time): a later failure keeps it.
    bool commitWritten(std::string* error) {
        ff().avio_flush(format_->pb);
        if (format_->pb->error < 0) return failed(error, "cannot write", format_->pb->error);
        file_.commit();
        return true;
    }

    bool closeFile(std::string* error) {
        if (!format_ || !format_->pb) return true;
        ff().avio_flush(format_->pb);
        const int pending = format_->pb->error;
        freeOutput();
        std::string why;
        const bool closed = file_.close(&why);
        if (pending < 0) return failed(error, "cannot write", pending);
        if (!closed && error) *error = why;
        return closed;
    }

    void freeOutput() {
        if (!format_ || !format_->pb) return;
        ff().av_freep(&format_->pb->buffer);
        ff().avio_context_free(&format_->pb);
    }

    void release() {
        ff().avcodec_free_context(&video_);
        ff().avcodec_free_context(&sound_);
        ff().av_frame_free(&picture_);
        ff().swr_free(&resampler_);
        if (fifo_) ff().av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
        freeOutput();
        ff().avformat_free_context(format_);
        format_ = nullptr;
    }

    std::string path_;
    platform::RecordingFile file_;
    std::string ioError_;  // why the file took no more bytes
    const Codecs& codecs_;
    platform::VideoFileOptions options_;
    int width_ = 0, height_ = 0, codedWidth_ = 0, codedHeight_ = 0;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVFrame* picture_ = nullptr;
    int64_t lastPts_ = -1;
    AVCodecContext* sound_ = nullptr;
    AVStream* soundStream_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    int soundFrameSize_ = 0;
    int64_t soundSamplesSent_ = 0;
};

// The queue between the task that records and the writer thread: pictures
// in slots of their own, filled in any order by whichever thread converts
// them, and sound, taken by the writer in the order reserved or added.
struct platform::VideoFileWriter::Impl {
    struct Slot {
        std::vector<uint8_t> planes;
        int width = 0, height = 0;
        int64_t pts = -1;
        enum State { Free, Reserved, Filled } state = Free;
    };
    struct Item {
        bool picture = false;
        size_t slot = 0;
        std::vector<int16_t> sound;
    };

    explicit Impl(std::string path, const Codecs& codecs, platform::VideoFileOptions options)
        : encoding(std::move(path), codecs, options), slots(kQueuedFrames) {}

    void run() {
        bool opened = false;
        std::vector<int16_t> early;  // sound before the first frame
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The next item once it is ready: a picture once filled
                // (also after a failure, since its planes are being written).
                changed.wait(lock, [&] {
                    return queue.empty() ? ending
                                         : !queue.front().picture || slots[queue.front().slot].state == Slot::Filled;
                });
                if (queue.empty()) break;
                item = std::move(queue.front());
                queue.pop_front();
            }
            std::string why;
            bool ok = !failed();  // the rest is dropped after a failure
            if (ok && item.picture) {
                const Slot& slot = slots[item.slot];
                if (!opened) {
                    ok = encoding.open(slot.width, slot.height, &why) &&
                         encoding.addSound(early.data(), early.size() / 2, &why);
                    opened = true;
                    early.clear();
                }
                ok = ok && encoding.addFrame(slot.planes.data(), slot.pts, &why);
            } else if (ok && !opened) {
                early.insert(early.end(), item.sound.begin(), item.sound.end());
            } else if (ok) {
                ok = encoding.addSound(item.sound.data(), item.sound.size() / 2, &why);
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!ok && failure.empty()) failure = why;
            if (item.picture) {
                slots[item.slot].state = Slot::Free;
                --pictures;
            }
            changed.notify_all();
        }
        std::string why;
        bool ok = !failed() ? encoding.finish(&why) : (encoding.abandon(), true);
        std::lock_guard<std::mutex> lock(mutex);
        if (!ok && failure.empty()) failure = why;
    }

    void push(Item item) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return pictures < kQueuedFrames || !failure.empty(); });
        if (!failure.empty()) return;
        queue.push_back(std::move(item));
        changed.notify_all();
    }

    bool failed() {
        std::lock_guard<std::mutex> lock(mutex);
        return !failure.empty();
    }

    Encoding encoding;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> queue;
    std::vector<Slot> slots;
    size_t reserved = 0;  // pictures reserved so far
    size_t pictures = 0;  // pictures in the queue
    bool ending = false;
    std::string failure;
    std::thread thread;
};

bool platform::VideoFileWriter::check(const std::string& path, const VideoFileOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string why;
    if (!platform::loadFfmpegLibraries(&why)) return fail(why);
    // Failures are reported by the recorder in one line; FFmpeg's own log
    // would add lines of its own (and its encoders' statistics).
    ff().av_log_set_level(AV_LOG_QUIET);
    const Codecs& codecs = codecsFor(path);
    if (!isVideoFileName(path) || !ff().av_guess_format(nullptr, path.c_str(), nullptr))
        return fail("this FFmpeg cannot write a file of that kind");
    if (!ff().avcodec_find_encoder_by_name(codecs.video))
        return fail(std::string("this FFmpeg has no ") + codecs.videoName + " encoder");
    if (options.soundRate > 0 && !ff().avcodec_find_encoder_by_name(codecs.sound))
        return fail(std::string("this FFmpeg has no ") + codecs.soundName + " encoder");
    if (options.crf > codecs.maxCrf)
        return fail(std::string("the CRF of ") + codecs.videoName + " goes from 0 to " + std::to_string(codecs.maxCrf));
    return true;
}

std::unique_ptr<platform::VideoFileWriter> platform::VideoFileWriter::create(const std::string& path,
                                                                             const VideoFileOptions& options,
                                                                             std::string* error) {
    if (!check(path, options, error)) return nullptr;
    auto impl = std::make_unique<Impl>(path, codecsFor(path), options);
    Impl* raw = impl.get();
    std::string why;
    if (!platform::startThread(
            &impl->thread, "zelmor encoder", [raw] { raw->run(); }, &why)) {
        // Not what the user asked for but the system: the run fails.
        platform::failRun();
        if (error) *error = "cannot start the video encoder's thread: " + why;
        return nullptr;
    }
    return std::unique_ptr<VideoFileWriter>(new VideoFileWriter(std::move(impl)));
}

platform::VideoFileWriter::VideoFileWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

platform::VideoFileWriter::~VideoFileWriter() { finish(nullptr); }

size_t platform::VideoFileWriter::pictureSlots() { return kQueuedFrames; }

platform::VideoFileWriter::Picture platform::VideoFileWriter::reservePicture(int width, int height, int64_t pts) {
    if (width <= 0 || height <= 0) return {};
    std::unique_lock<std::mutex> lock(impl_->mutex);
    Impl::Slot& slot = impl_->slots[impl_->reserved % impl_->slots.size()];
    impl_->changed.wait(lock, [&] { return slot.state == Impl::Slot::Free || !impl_->failure.empty(); });
    if (!impl_->failure.empty() || impl_->ending) return {};
    const size_t index = impl_->reserved++ % impl_->slots.size();
    slot.state = Impl::Slot::Reserved;
    slot.width = width;
    slot.height = height;
    slot.pts = pts;
    slot.planes.resize(platform::videoPlanarSize({width, height}));
    Impl::Item item;
    item.picture = true;
    item.slot = index;
    impl_->queue.push_back(std::move(item));
    ++impl_->pictures;
    impl_->changed.notify_all();
    return {slot.planes.data(), hdPicture((height + 1) & ~1), index};
}

void platform::VideoFileWriter::fillPicture(const Picture& picture) {
    if (!picture.planes) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->slots[picture.slot].state = Impl::Slot::Filled;
    impl_->changed.notify_all();
}

void platform::VideoFileWriter::addSound(const int16_t* stereo, size_t frames) {
    if (frames == 0) return;
    Impl::Item item;
    item.sound.assign(stereo, stereo + frames * 2);
    impl_->push(std::move(item));
}

std::string platform::VideoFileWriter::failure() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->failure;
}

bool platform::VideoFileWriter::finish(std::string* error) {
    if (!impl_->thread.joinable()) {
        if (error) *error = impl_->failure;
        return impl_->failure.empty();
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->ending = true;
        impl_->changed.notify_all();
    }
    impl_->thread.join();
    if (error) *error = impl_->failure;
    return impl_->failure.empty();
}
