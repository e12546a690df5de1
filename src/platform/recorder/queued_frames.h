// The frames of the formats that write whole converted pictures (y4m, PNG):
// each frame is converted straight from the shown pixels (large frames with
// their rows split over a few threads) into one buffer of a bounded queue,
// and a writer thread of its own writes the buffers out in the order the
// frames were shown, so the file writes never hold up the drawing.
//
// A frame that could not be drawn ends the recording: the output keeps the
// frames before it and none after (no gap in the video).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "graphics.h"
#include "recorder/frame_conversion.h"
#include "recorder/frame_queue.h"
#include "recorder/recording_sink.h"
#include "recorder/row_bands.h"

namespace platform::recorder {

class QueuedFrames {
public:
    // Converts the units [begin, end) of a picture (its rows, or its row
    // pairs) into `out`; different ranges may run on different threads at
    // once. `scratch` holds two rows of the picture's width.
    using Convert = void (*)(const platform::ShownFrame& frame, platform::VideoSize video, uint8_t* out, int begin,
                             int end, uint32_t* scratch);
    // Converts the part of a piece of a frame that lies in the picture (see
    // platform::PieceReader) into `out`.
    using ConvertPiece = void (*)(const platform::FramePiece& piece, platform::VideoSize video, uint8_t* out);
    // Writes one converted picture of `size` bytes, on the writer thread, in
    // the order shown; false (said through the failure) when it could not.
    using Write = std::function<bool(const uint8_t* picture, size_t size)>;

    // Pictures of `video` pixels, `pictureBytes` each, converted in `units`
    // units; where `convertPiece` is given, frames still being drawn may be
    // converted in pieces as they are drawn. On the task that shows the
    // frames, which converts them. May throw std::bad_alloc.
    QueuedFrames(platform::VideoSize video, size_t pictureBytes, int units, Convert convert, Write write,
                 RecordingFailure& failure, ConvertPiece convertPiece = nullptr);
    ~QueuedFrames();
    QueuedFrames(const QueuedFrames&) = delete;
    QueuedFrames& operator=(const QueuedFrames&) = delete;

    // Takes the frame shown (see RecordingSink::frame), waiting while the
    // queue is full.
    void add(const BitMap& source, int width, int height);
    // Waits until every frame taken is written, then stops the writer.
    void finish();

private:
    // One frame on its way into the queue: converted on whichever thread
    // hands over its pixels.
    struct Job {
        QueuedFrames* owner = nullptr;
        platform::FrameQueue::Ticket ticket;
        std::vector<uint32_t> scratch;  // two rows of the picture's width
        platform::PieceReader pieces;  // converts the pieces into the ticket's picture
    };
    static void convertJob(void* context, const platform::ShownFrame* frame);
    static void convertPieceJob(void* context, const platform::FramePiece& piece);
    bool writePicture(const uint8_t* picture, size_t size, long number);

    const platform::VideoSize video_;
    const int units_;
    const Convert convert_;
    const ConvertPiece convertPiece_;
    const Write write_;
    RecordingFailure& failure_;
    const std::thread::id presenter_;  // the task that shows the frames
    std::vector<Job> jobs_;  // one per queue slot
    std::unique_ptr<platform::RowBands> bands_;  // large frames: rows converted on several threads
    std::vector<uint32_t> bandScratch_;
    std::atomic<long> lostFrame_{-1};  // the first frame that could not be drawn
    std::unique_ptr<platform::FrameQueue> queue_;
};

}  // namespace platform::recorder
