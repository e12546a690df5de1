#include "tinygl/frame_workers.h"
#include "tinygl/tinygl_state.h"

#include "launcher/exit_status.h"
#include "support/threads.h"
#include "support/usable_cores.h"

#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The rasteriser threads of each worker process: together about one per
// usable processor, and none of their own (the worker's thread rasterises)
// where the workers already take every processor. -1 keeps LP_NUM_THREADS
// when the user has set it.
int rasteriserThreadsPerWorker(int workers) {
    if (std::getenv("LP_NUM_THREADS")) return -1;
    const int each = platform::usableCores() / std::max(workers, 1);
    return each > 1 ? each : 0;
}
}  // namespace

void platform::setParallelFrames(int workers, FrameWorkerKind kind) {
    tinygl::state().framesWanted = workers > 1 ? workers : 0;
    tinygl::state().workersInProcesses = kind == FrameWorkerKind::Processes;
}

namespace tinygl {

int parallelFramesWanted() { return state().framesWanted; }

std::unique_ptr<FramePipeline> FramePipeline::start(int workers, BitMap* bitmap, int width, int height) {
    std::string why;
    if (state().workersInProcesses) {
        if (auto p = startOf(workers, true, bitmap, width, height, &why)) return p;
        std::fprintf(stderr, "zelmor: cannot start the GL frame worker processes (%s); drawing the frames in this process\n",
                     why.c_str());
    }
    return startOf(workers, false, bitmap, width, height, &why);
}

std::unique_ptr<FramePipeline> FramePipeline::startOf(int workers, bool processes, BitMap* bitmap, int width,
                                                      int height, std::string* why) {
    std::unique_ptr<FramePipeline> p(new FramePipeline(workers, processes, bitmap, width, height));
    std::unique_lock<std::mutex> lock(p->mutex_);
    p->finished_.wait(lock, [&] { return p->started_ + p->failed_ == workers; });
    if (p->failed_ > 0) {
        *why = p->why_;
        lock.unlock();
        return nullptr;  // the destructor stops the workers that did start
    }
    return p;
}

FramePipeline::FramePipeline(int workers, bool processes, BitMap* bitmap, int width, int height)
    : bitmap_(bitmap), width_(width), height_(height), processes_(processes), workers_(size_t(workers)),
      slots_(size_t(2 * workers + 2)) {
    if (processes_) rasteriserThreads_ = rasteriserThreadsPerWorker(workers);
    for (int i = 0; i < workers; ++i) workers_[size_t(i)].thread = platform::startThread([this, i] { run(i); });
}

FramePipeline::~FramePipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    published_.notify_all();
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    platform::clearPendingFrame(bitmap_);
}

void FramePipeline::submit(CommandList& list) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[size_t(next_ % slots_.size())];
    passed_.wait(lock, [&] { return slot.remaining == 0; });
    std::swap(slot.list, list);
    list.clear();
    // A frame that does not clear first draws over the one before it: it
    // goes to the worker that holds that one.
    const int n = int(workers_.size());
    slot.worker = slot.list.clearsFirst || lastWorker_ < 0 ? (lastWorker_ + 1) % n : lastWorker_;
    lastWorker_ = slot.worker;
    slot.frame = next_;
    slot.remaining = n;
    slot.finished = false;
    slot.readingCount = 0;
    ++next_;
    lock.unlock();
    published_.notify_all();
    platform::setPendingFrame(bitmap_, platform::PendingFrames{readFrame, settleFrame, this}, slot.frame);
}

void FramePipeline::drain() {
    uint64_t newest;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        passed_.wait(lock, [&] {
            return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.remaining == 0; });
        });
        newest = next_;
    }
    if (newest > 0 && platform::framePending(bitmap_)) settleFrame(this, newest - 1);
}

platform::ShownFrame FramePipeline::frameOf(const Worker& w, int width, int height) const {
    platform::ShownFrame f;
    const ptrdiff_t pitch = ptrdiff_t(width_) * 4;
    f.top = reinterpret_cast<const UBYTE*>(w.frame) + (height_ - 1) * pitch;
    f.pitch = -pitch;
    f.width = std::min(width, width_);
    f.height = std::min(height, height_);
    f.deep = true;
    return f;
}

void FramePipeline::readFrame(void* self, uint64_t ticket, int width, int height, platform::FrameReader reader,
                              void* context) {
    auto* p = static_cast<FramePipeline*>(self);
    std::unique_lock<std::mutex> lock(p->mutex_);
    Slot& slot = p->slots_[size_t(ticket % p->slots_.size())];
    if (slot.frame != ticket) {
        lock.unlock();
        return reader(context, nullptr);
    }
    if (!slot.finished) {
        if (slot.readingCount < kReadings) {
            slot.readings[slot.readingCount++] = {reader, context, width, height};
            return;
        }
        // More readers than a frame keeps: this one waits for the frame.
        p->finished_.wait(lock, [&] { return slot.finished; });
    }
    const Worker& w = p->workers_[size_t(slot.worker)];
    const bool lost = slot.lost;
    lock.unlock();
    if (lost) return reader(context, nullptr);
    // The worker draws nothing more before the next frame is handed over,
    // which the task reading this one has still to do.
    const platform::ShownFrame f = p->frameOf(w, width, height);
    reader(context, &f);
}

void FramePipeline::settleFrame(void* self, uint64_t ticket) {
    auto* p = static_cast<FramePipeline*>(self);
    std::unique_lock<std::mutex> lock(p->mutex_);
    Slot& slot = p->slots_[size_t(ticket % p->slots_.size())];
    p->finished_.wait(lock, [&] { return slot.frame != ticket || slot.finished; });
    if (slot.frame != ticket) return;
    const Worker& w = p->workers_[size_t(slot.worker)];
    const bool lost = slot.lost;
    lock.unlock();
    BitMap* bm = p->bitmap_;
    if (lost) return platform::clearPendingFrame(bm);
    const platform::ShownFrame f = p->frameOf(w, bm->Width, bm->Rows);
    if (bm->Pixels)
        for (int y = 0; y < f.height; ++y)
            std::memcpy(bm->Pixels + size_t(y) * bm->BytesPerRow, f.top + y * f.pitch, size_t(f.width) * 4);
    platform::clearPendingFrame(bm);
}

bool FramePipeline::startWorker(Worker& w, std::string* why) {
    if (processes_) {
        w.process = std::make_unique<WorkerProcess>();
        const bool ok = w.process->start(width_, height_, rasteriserThreads_, why);
        w.frame = w.process->pixels();
        return ok;
    }
    w.pixels.assign(size_t(width_) * size_t(height_), 0);
    w.frame = w.pixels.data();
    const bool ok = createContext(&w.context) && makeCurrent(w.context) &&
                    createFramebuffer(&w.framebuffer, width_, height_);
    ::glGetError();
    if (!ok) *why = "no GL context";
    return ok;
}

// Draws the slot's frame on the worker; false when its process has ended
// (said once, in one line, and the run fails).
bool FramePipeline::drawOn(Worker& w, const Slot& slot) {
    if (w.gone) return false;
    if (w.process) {
        if (w.process->draw(slot.list)) return true;
        w.gone = true;
        std::fprintf(stderr, "zelmor: GL frame worker process %d ended while drawing frame %llu (%s); the frames "
                             "from there on are lost\n",
                     int(w.process->pid()), static_cast<unsigned long long>(slot.frame + 1),
                     w.process->howItEnded().c_str());
        platform::failRun();
        return false;
    }
    runCommands(slot.list, w.arrays);
    // BGRA with the reversed packed type gives each pixel as the 32-bit
    // value 0xAARRGGBB in native byte order.
    ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    ::glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, w.pixels.data());
    return true;
}

void FramePipeline::run(int index) {
    Worker& w = workers_[size_t(index)];
    std::string why;
    const bool ok = startWorker(w, &why);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (ok ? started_ : failed_) += 1;
        if (!ok && why_.empty()) why_ = why;
    }
    finished_.notify_all();
    for (uint64_t k = 0; ok; ++k) {
        std::unique_lock<std::mutex> lock(mutex_);
        published_.wait(lock, [&] { return stopping_ || next_ > k; });
        if (next_ <= k) break;
        Slot& slot = slots_[size_t(k % slots_.size())];
        lock.unlock();
        if (slot.worker == index) {
            const bool drawn = drawOn(w, slot);
            Reading readings[kReadings];
            lock.lock();
            slot.finished = true;
            slot.lost = !drawn;
            const int count = slot.readingCount;
            std::copy(slot.readings, slot.readings + count, readings);
            lock.unlock();
            finished_.notify_all();
            for (int i = 0; i < count; ++i) {
                if (!drawn) {
                    readings[i].reader(readings[i].context, nullptr);
                    continue;
                }
                const platform::ShownFrame f = frameOf(w, readings[i].width, readings[i].height);
                readings[i].reader(readings[i].context, &f);
            }
        } else if (w.process) {
            // A process that ended is found out when it is next to draw.
            if (!w.gone) w.process->passState(slot.list);
        } else {
            runStateOf(slot.list);
        }
        lock.lock();
        --slot.remaining;
        lock.unlock();
        passed_.notify_all();
    }
    // The worker process ends here, on the thread that started it.
    w.process.reset();
    if (w.context.egl != EGL_NO_CONTEXT) {
        if (makeCurrent(w.context)) releaseFramebuffer(w.framebuffer);
        destroyContext(w.context);
    }
}

}  // namespace tinygl
