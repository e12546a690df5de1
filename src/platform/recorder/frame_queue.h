// The recorder's queue: a fixed number of frame buffers between the tasks
// that fill them and one writer thread that writes them out, in the order
// they were reserved. Nothing is allocated per frame.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    FrameQueue(size_t frameBytes, int depth, Writer writer);
    // Writes what was filled and stops the thread (see finish).
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // The next frame's buffer, waiting while `depth` frames are in flight.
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
    // Why the writer thread could not start; empty when it did.
    const std::string& startFailure() const { return startFailure_; }

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        enum State { Free, Reserved, Filled, Skipped } state = Free;
    };
    void run();

    size_t frameBytes_;
    Writer writer_;
    std::vector<Slot> slots_;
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
