// FFmpeg's libraries (libavformat, libavcodec, libavutil, libswresample), loaded when the first video file is checked or started
// instead of at the start of the process: a live window or a render into
// y4m or PNG never maps them, nor the hundred-odd libraries their codecs
// bring in (their relocations, constructors and resident pages).
//
// video_file.cpp calls FFmpeg only through ffmpeg(), a table of the entries
// it uses, filled once by loadFfmpegLibraries.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <string>

// Every FFmpeg entry the video files use, by library.
#define ZELMOR_FFMPEG_ENTRIES(X)                \
    X(Util, av_audio_fifo_alloc)                \
    X(Util, av_audio_fifo_free)                 \
    X(Util, av_audio_fifo_read)                 \
    X(Util, av_audio_fifo_size)                 \
    X(Util, av_audio_fifo_write)                \
    X(Util, av_channel_layout_copy)             \
    X(Util, av_channel_layout_default)          \
    X(Util, av_dict_free)                       \
    X(Util, av_dict_set)                        \
    X(Util, av_frame_alloc)                     \
    X(Util, av_frame_free)                      \
    X(Util, av_frame_get_buffer)                \
    X(Util, av_frame_make_writable)             \
    X(Util, av_free)                            \
    X(Util, av_freep)                           \
    X(Util, av_log_set_level)                   \
    X(Util, av_malloc)                          \
    X(Util, av_opt_set)                         \
    X(Util, av_opt_set_int)                     \
    X(Util, av_samples_alloc_array_and_samples) \
    X(Util, av_strerror)                        \
    X(Codec, av_packet_alloc)                   \
    X(Codec, av_packet_free)                    \
    X(Codec, av_packet_rescale_ts)              \
    X(Codec, avcodec_alloc_context3)            \
    X(Codec, avcodec_find_encoder_by_name)      \
    X(Codec, avcodec_free_context)              \
    X(Codec, avcodec_open2)                     \
    X(Codec, avcodec_parameters_from_context)   \
    X(Codec, avcodec_receive_packet)            \
    X(Codec, avcodec_send_frame)                \
    X(Format, av_guess_format)                  \
    X(Format, av_interleaved_write_frame)       \
    X(Format, av_write_trailer)                 \
    X(Format, avformat_alloc_output_context2)   \
    X(Format, avformat_free_context)            \
    X(Format, avformat_new_stream)              \
    X(Format, avformat_write_header)            \
    X(Format, avio_alloc_context)               \
    X(Format, avio_context_free)                \
    X(Format, avio_flush)                       \
    X(Resample, swr_alloc_set_opts2)            \
    X(Resample, swr_convert)                    \
    X(Resample, swr_free)                       \
    X(Resample, swr_get_out_samples)            \
    X(Resample, swr_init)

namespace platform {

struct FfmpegEntries {
#define ZELMOR_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    ZELMOR_FFMPEG_ENTRIES(ZELMOR_FFMPEG_MEMBER)
#undef ZELMOR_FFMPEG_MEMBER
};

// Loads the four libraries of the major versions this program was built
// with and finds every entry, once; false, with a one-line reason in `why`,
// when a library or an entry cannot be had. Any thread.
bool loadFfmpegLibraries(std::string* why = nullptr);
// The entries; only after loadFfmpegLibraries has returned true.
const FfmpegEntries& ffmpeg();

}  // namespace platform
