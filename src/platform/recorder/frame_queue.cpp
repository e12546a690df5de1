#include "recorder/frame_queue.h"

#include "support/threads.h"

namespace platform {

FrameQueue::FrameQueue(size_t frameBytes, int depth, Writer writer)
    : frameBytes_(frameBytes), writer_(std::move(writer)), slots_(size_t(depth < 1 ? 1 : depth)) {
    for (Slot& slot : slots_) slot.bytes.resize(frameBytes_);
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
    slot.state = Slot::Reserved;
    return {slot.bytes.data(), reserved_++};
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

void FrameQueue::run() {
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
        const bool ok = !write || writer_(slot.bytes.data(), frameBytes_, number);
        lock.lock();
        if (!ok) failed_ = true;
        slot.state = Slot::Free;
        ++written_;
        changed_.notify_all();
    }
}

}  // namespace platform
