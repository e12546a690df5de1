#include "recorder/queued_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "graphics/shown_frames.h"
#include "support/usable_cores.h"

namespace {

// From a megapixel on, the presenting task's conversion is split over up to
// four threads.
constexpr long kBandedPixels = 1000000;
constexpr int kMostBands = 4;
// The queue of frames waiting to be written holds at most this much (but
// always four frames).
constexpr size_t kMostQueuedBytes = size_t(256) << 20;

}  // namespace

namespace platform::recorder {

QueuedFrames::QueuedFrames(platform::VideoSize video, size_t pictureBytes, int units, Convert convert, Write write,
                           RecordingFailure& failure, ConvertPiece convertPiece)
    : video_(video),
      units_(units),
      convert_(convert),
      convertPiece_(convertPiece),
      write_(std::move(write)),
      failure_(failure),
      presenter_(std::this_thread::get_id()) {
    const int cores = platform::usableCores();
    // Room for as many frames as fit in kMostQueuedBytes (at most 64, at
    // least four): the queue makes its buffers only as the writer falls
    // behind (see FrameQueue), so the drawing goes on through a slow write,
    // such as the first one into a large file that the system empties then.
    const int depth = std::max(int(std::min<size_t>(kMostQueuedBytes / std::max<size_t>(pictureBytes, 1), 64)), 4);
    jobs_.resize(size_t(depth));
    for (Job& job : jobs_) {
        job.owner = this;
        job.scratch.assign(2 * size_t(video_.width), 0);
        job.pieces = {convertPieceJob, &job, video_.width, video_.height};
    }
    const long pixels = long(video_.width) * video_.height;
    const int bands = std::min(cores, kMostBands);
    if (pixels >= kBandedPixels && bands > 1) {
        bandScratch_.assign(size_t(bands) * 2 * size_t(video_.width), 0);
        bands_ = std::make_unique<platform::RowBands>(bands);
    }
    queue_ = std::make_unique<platform::FrameQueue>(
        pictureBytes, depth,
        [this](const uint8_t* picture, size_t size, long number) { return writePicture(picture, size, number); });
    if (!queue_->startFailure().empty()) failure_.fail(queue_->startFailure());
}

QueuedFrames::~QueuedFrames() { finish(); }

void QueuedFrames::add(const BitMap& source, int width, int height) {
    const platform::FrameQueue::Ticket ticket = queue_->reserve();
    if (!ticket.frame) return;
    Job& job = jobs_[size_t(ticket.number % long(jobs_.size()))];
    job.ticket = ticket;
    // Pieces are taken only of deep frames that cover the whole picture.
    const bool pieces = convertPiece_ && source.Depth > 8 && std::min(width, int(source.Width)) >= video_.width &&
                        std::min(height, int(source.Rows)) >= video_.height;
    platform::readShownFrame(source, width, height, convertJob, &job, pieces ? &job.pieces : nullptr);
}

void QueuedFrames::finish() { queue_->finish(); }

// Frames are written in order: none after one that was lost.
bool QueuedFrames::writePicture(const uint8_t* picture, size_t size, long number) {
    const long lost = lostFrame_;
    if (lost >= 0 && number >= lost) return false;
    try {
        return write_(picture, size);
    } catch (const std::bad_alloc&) { return failure_.fail(std::strerror(ENOMEM)); }
}

namespace {
struct Banded {
    QueuedFrames::Convert convert;
    const platform::ShownFrame* frame;
    platform::VideoSize video;
    uint8_t* out;
    uint32_t* scratch;  // two rows a band
};
}  // namespace

// Fills the job's picture from the shown pixels; on the presenting task
// large frames are split into bands of rows.
void QueuedFrames::convertJob(void* context, const platform::ShownFrame* frame) {
    Job& job = *static_cast<Job*>(context);
    QueuedFrames& q = *job.owner;
    if (!frame) {
        long none = -1;
        q.lostFrame_.compare_exchange_strong(none, job.ticket.number);
        q.failure_.fail("frame " + std::to_string(job.ticket.number + 1) + " could not be drawn");
        return q.queue_->complete(job.ticket, false);
    }
    if (frame->inPieces) {
        // Converted already, piece by piece as it was drawn.
    } else if (q.bands_ && std::this_thread::get_id() == q.presenter_) {
        Banded banded{q.convert_, frame, q.video_, job.ticket.frame, q.bandScratch_.data()};
        q.bands_->run(
            q.units_,
            [](void* c, int band, int begin, int end) {
                Banded& b = *static_cast<Banded*>(c);
                b.convert(*b.frame, b.video, b.out, begin, end, b.scratch + size_t(band) * 2 * size_t(b.video.width));
            },
            &banded);
    } else {
        q.convert_(*frame, q.video_, job.ticket.frame, 0, q.units_, job.scratch.data());
    }
    q.queue_->complete(job.ticket);
}

void QueuedFrames::convertPieceJob(void* context, const platform::FramePiece& piece) {
    Job& job = *static_cast<Job*>(context);
    job.owner->convertPiece_(piece, job.owner->video_, job.ticket.frame);
}

}  // namespace platform::recorder
