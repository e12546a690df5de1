// Video files with sound (NAME.mp4, .mkv, .mov: H.264 and AAC; NAME.webm:
// VP9 and Opus) written through FFmpeg's libraries on a writer thread of
// their own, so that encoding runs beside the program's task.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// True when the name ends in one of the video file extensions above.
bool isVideoFileName(const std::string& path);

struct VideoFileOptions {
    int crf = -1;  // constant quality (lower is better); -1: the codec's default here
    int soundRate = 0;  // the sample rate of the sound to mux in; 0: no sound track
};

class VideoFileWriter {
public:
    // Whether this FFmpeg can write `path` with `options` (the container,
    // the encoders, the quality); nothing is made. False, with a one-line
    // reason in *error, when it cannot.
    static bool check(const std::string& path, const VideoFileOptions& options, std::string* error);
    // Checks as check() does and starts the writer; the file itself is
    // created only with the first frame. Null, with a one-line reason in
    // *error, when this FFmpeg cannot write it.
    static std::unique_ptr<VideoFileWriter> create(const std::string& path, const VideoFileOptions& options,
                                                   std::string* error);
    ~VideoFileWriter();

    // A picture of the recording: its planes are filled by the caller, on
    // any thread, and handed back with fillPicture; the writer encodes the
    // pictures in the order they were reserved, each once it is filled.
    struct Picture {
        // videoPlanarSize bytes (frame_conversion.h) of the picture's size,
        // limited range, of the BT.709 matrix where `hd`, else BT.601; null
        // once the writer has failed.
        uint8_t* planes = nullptr;
        bool hd = false;
        size_t slot = 0;  // below pictureSlots(): at most that many are reserved at once
    };
    // Any one task, in the order of the recording. reservePicture takes the
    // next picture, of width * height pixels (every picture the size of the
    // first), shown at `pts` fifteenths of a second from the start (-1, or a
    // time not after the picture before: the next fifteenth). addSound takes
    // interleaved stereo frames at the sound rate, one after the other from
    // the start. Both wait while the writer is a few pictures behind.
    Picture reservePicture(int width, int height, int64_t pts = -1);
    // Any thread, once for each picture reserved (also after a failure).
    void fillPicture(const Picture& picture);
    static size_t pictureSlots();
    void addSound(const int16_t* stereo, size_t frames);
    // Once the writer has failed: why (one line); empty before.
    std::string failure() const;
    // Finishes the file (the encoders' last packets and the trailer) and
    // ends the writer. False, with the reason in *error, when the recording
    // could not be finished; what was written stays playable up to its last
    // whole fragment (mp4, mov) or cluster (mkv, webm).
    bool finish(std::string* error);

    struct Impl;

private:
    explicit VideoFileWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
}  // namespace platform
