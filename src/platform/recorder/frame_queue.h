// The recorder's queue: up to a fixed number of frame buffers between the
// tasks that fill them and one writer thread that writes them out, in the
// order they were reserved. A buffer is made only when every one made so
// far is in flight, and the one written last is filled next: while the
// writer keeps up a few buffers go round, warm in the cache; when it falls
// behind (a slow disk, or the system emptying an old file at the first
// write) the queue grows to its depth and the drawing goes on meanwhile.
// Nothing is allocated per frame once the queue has grown.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FrameQueue {
public:
    // Writes one filled frame (`number` counts from 0); false when it could
    // not be written, which stops the queue. Called on the writer thread only.
    using Writer = std::function<bool(const uint8_t* frame, size_t size, long number)>;

    struct Ticket {
        uint8_t* frame = nullptr;  // frameBytes bytes to fill; null when the queue has stopped
        long number = -1;
    };

    // `depth` frames of `frameBytes` bytes each may be in flight at once.
    // Makes the first buffer; may throw std::bad_alloc.
    FrameQueue(size_t frameBytes, int depth, Writer writer);
    // Writes what was filled and stops the thread (see finish).
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // The next frame's buffer, waiting while `depth` frames are in flight
    // (or, when no memory is left for another buffer, while every buffer is).
    // A null frame once a write has failed or the queue was finished. Called
    // by one task at a time (the task that shows the frames).
    Ticket reserve();
    // The reserved frame is filled (or, when `filled` is false, could not be
    // drawn and is left out). Any thread may call it, in any order; the
    // frames are still written in the order they were reserved.
    void complete(const Ticket& ticket, bool filled = true);
    // Waits until every reserved frame is completed and written, then stops
    // the writer thread. True when every frame was written.
    bool finish();
    // True once a write failed, or when the writer thread could not start.
    bool failed() const;
    // The buffers made so far.
    int buffersMade() const;
    // Why the writer thread could not start; empty when it did.
    const std::string& startFailure() const { return startFailure_; }

private:
    struct Slot {
        uint8_t* bytes = nullptr;  // its buffer while reserved or filled
        enum State { Free, Reserved, Filled, Skipped } state = Free;
    };
    void run();

    size_t frameBytes_;
    Writer writer_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<uint8_t[]>> buffers_;  // every buffer made
    std::vector<uint8_t*> spare_;  // the buffers not in flight, the one written last at the back
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    long reserved_ = 0;  // frames reserved so far
    std::string startFailure_;
    long written_ = 0;  // frames taken by the writer so far (written or left out)
    bool failed_ = false;
    bool finishing_ = false;
    std::thread thread_;
};

}  // namespace platform
