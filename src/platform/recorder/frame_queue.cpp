#include "recorder/frame_queue.h"

#include <pthread.h>
#include <sched.h>

#include <new>

#include "support/threads.h"

namespace platform {

FrameQueue::FrameQueue(size_t frameBytes, int depth, Writer writer)
    : frameBytes_(frameBytes), writer_(std::move(writer)), slots_(size_t(depth < 1 ? 1 : depth)) {
    buffers_.reserve(slots_.size());
    spare_.reserve(slots_.size());
    buffers_.push_back(std::make_unique<uint8_t[]>(frameBytes_));
    spare_.push_back(buffers_.back().get());
    std::string why;
    if (!platform::startThread(
            &thread_, "zelmor writer", [this] { run(); }, &why)) {
        failed_ = true;
        startFailure_ = "cannot start the writer's thread: " + why;
    }
}

FrameQueue::~FrameQueue() { finish(); }

FrameQueue::Ticket FrameQueue::reserve() {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[size_t(reserved_ % long(slots_.size()))];
    changed_.wait(lock, [&] { return failed_ || finishing_ || slot.state == Slot::Free; });
    if (failed_ || finishing_) return {};
    if (spare_.empty()) {
        // Every buffer is in flight: one more, short of memory none (the
        // first was made with the queue), and the next one written is used.
        if (uint8_t* made = new (std::nothrow) uint8_t[frameBytes_]) {
            buffers_.emplace_back(made);
            spare_.push_back(made);
        }
        changed_.wait(lock, [&] { return failed_ || finishing_ || !spare_.empty(); });
        if (failed_ || finishing_) return {};
    }
    slot.bytes = spare_.back();
    spare_.pop_back();
    slot.state = Slot::Reserved;
    return {slot.bytes, reserved_++};
}

void FrameQueue::complete(const Ticket& ticket, bool filled) {
    if (!ticket.frame) return;
    // Notified under the lock: once the writer sees the frame, finish() may
    // return and the queue be destroyed, which must not happen while this
    // call still touches it.
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[size_t(ticket.number % long(slots_.size()))].state = filled ? Slot::Filled : Slot::Skipped;
    changed_.notify_all();
}

bool FrameQueue::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
}

bool FrameQueue::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

int FrameQueue::buffersMade() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(buffers_.size());
}

void FrameQueue::run() {
    {
        // The writer only has to keep up on average (the queue takes up the
        // rest): as a batch thread its wake-ups do not preempt the threads
        // that draw, which keep their caches, and it finds several frames
        // to write each time it runs. Where the system refuses, it stays as
        // it is.
        sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Slot& slot = slots_[size_t(written_ % long(slots_.size()))];
        // The next frame in order; once finishing, only what was reserved.
        changed_.wait(lock, [&] {
            return slot.state == Slot::Filled || slot.state == Slot::Skipped || (finishing_ && written_ == reserved_);
        });
        if (slot.state != Slot::Filled && slot.state != Slot::Skipped) return;
        const bool write = slot.state == Slot::Filled && !failed_;
        const long number = written_;
        lock.unlock();
        const bool ok = !write || writer_(slot.bytes, frameBytes_, number);
        lock.lock();
        if (!ok) failed_ = true;
        spare_.push_back(slot.bytes);
        slot.bytes = nullptr;
        slot.state = Slot::Free;
        ++written_;
        changed_.notify_all();
    }
}

}  // namespace platform
