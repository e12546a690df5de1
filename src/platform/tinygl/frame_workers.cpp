#include "tinygl/frame_workers.h"
#include "tinygl/renderers.h"
#include "tinygl/tinygl_state.h"

#include "support/threads.h"
#include "support/usable_cores.h"

#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The memory the workers' frames may take together, at most: with the
// program's own frame and the recorder's queue a large render stays within
// about 3 GiB, whatever the number of processors.
constexpr uint64_t kMostWorkerBytes = uint64_t(3) << 29;  // 1.5 GiB

// The memory this machine has free for new work (MemAvailable), or 0 when
// it cannot be read.
uint64_t availableBytes() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[128];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    std::fclose(f);
    return uint64_t(kib) * 1024;
}

// The rasteriser threads of each worker process: together about one per
// usable processor, and none of their own (the worker's thread rasterises)
// where the workers already take every processor. -1 keeps LP_NUM_THREADS
// when the user has set it.
int rasteriserThreadsPerWorker(int workers) {
    if (std::getenv("LP_NUM_THREADS")) return -1;
    const int each = platform::usableCores() / std::max(workers, 1);
    return each > 1 ? each : 0;
}

// A worker process started ahead of the first frame, or null.
std::unique_ptr<platform::tinygl::WorkerProcess> takePrestarted() {
    platform::tinygl::TinyGLState& st = platform::tinygl::state();
    std::lock_guard<std::mutex> lock(st.prestartedMutex);
    if (st.prestarted.empty()) return nullptr;
    std::unique_ptr<platform::tinygl::WorkerProcess> w = std::move(st.prestarted.back());
    st.prestarted.pop_back();
    return w;
}
// Ends the worker processes started ahead that no pipeline took.
void endPrestarted() {
    platform::tinygl::TinyGLState& st = platform::tinygl::state();
    std::vector<std::unique_ptr<platform::tinygl::WorkerProcess>> unused;
    std::lock_guard<std::mutex> lock(st.prestartedMutex);
    unused.swap(st.prestarted);
}
}  // namespace

void platform::setParallelFrames(int workers, FrameWorkerKind kind) {
    platform::tinygl::TinyGLState& st = platform::tinygl::state();
    st.framesWanted = workers > 1 ? workers : 0;
    st.workersInProcesses = kind == FrameWorkerKind::Processes;
    endPrestarted();
}

void platform::setLostFrameWorkerHandler(void (*handler)()) { platform::tinygl::state().lostWorker.store(handler); }

void platform::prestartFrameWorkers() {
    platform::tinygl::TinyGLState& st = platform::tinygl::state();
    const int wanted = st.framesWanted;
    // The soft renderer's workers are threads of this process.
    if (wanted < 2 || !st.workersInProcesses || platform::tinygl::chosenRenderer() != platform::tinygl::Renderer::Mesa)
        return;
    const int threads = rasteriserThreadsPerWorker(wanted);
    std::lock_guard<std::mutex> lock(st.prestartedMutex);
    while (int(st.prestarted.size()) < wanted) {
        auto w = std::make_unique<platform::tinygl::WorkerProcess>();
        std::string why;
        if (!w->spawn(threads, &why)) return;  // the first frame says why
        st.prestarted.push_back(std::move(w));
    }
}

namespace platform::tinygl {

int parallelFramesWanted() { return state().framesWanted; }

uint64_t workerBytes(int width, int height, WorkerPlace place) {
    const uint64_t frame = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 4;
    switch (place) {
        case WorkerPlace::SoftThreads:
            return 2 * frame + (uint64_t(1) << 20);  // its frame and depth buffer
        // Its two shared frames, the rasteriser's colour and depth buffers,
        // and the driver itself.
        case WorkerPlace::MesaProcesses: return 4 * frame + (uint64_t(32) << 20);
        case WorkerPlace::MesaThreads: break;
    }
    // Its frame and the colour and depth buffers of its context.
    return 3 * frame + (uint64_t(1) << 20);
}

int workersWithin(int wanted, uint64_t each, uint64_t budget) {
    if (each == 0) return wanted;
    return int(std::min<uint64_t>(uint64_t(std::max(wanted, 0)), budget / each));
}

std::unique_ptr<FramePipeline> FramePipeline::start(int workers, bool soft, BitMap* bitmap, int width, int height) {
    // As many workers as fit in memory: half of what is free, within
    // kMostWorkerBytes. Fewer than two leave the frames to the program's
    // own context.
    const uint64_t available = availableBytes();
    const uint64_t budget = available > 0 ? std::min(kMostWorkerBytes, available / 2) : kMostWorkerBytes;
    const WorkerPlace place = soft                         ? WorkerPlace::SoftThreads
                              : state().workersInProcesses ? WorkerPlace::MesaProcesses
                                                           : WorkerPlace::MesaThreads;
    workers = workersWithin(workers, workerBytes(width, height, place), budget);
    std::unique_ptr<FramePipeline> p;
    std::string why;
    if (workers >= 2 && place == WorkerPlace::MesaProcesses) {
        p = startOf(workers, place, bitmap, width, height, &why);
        if (!p)
            std::fprintf(stderr,
                         "zelmor: cannot start the GL frame worker processes (%s); drawing the frames in this "
                         "process\n",
                         why.c_str());
    }
    // Those started ahead and not taken (fewer fit, or they failed) end here.
    endPrestarted();
    if (workers >= 2 && !p)
        p = startOf(workers, soft ? WorkerPlace::SoftThreads : WorkerPlace::MesaThreads, bitmap, width, height, &why);
    return p;
}

std::unique_ptr<FramePipeline> FramePipeline::startOf(int workers, WorkerPlace place, BitMap* bitmap, int width,
                                                      int height, std::string* why) {
    std::unique_ptr<FramePipeline> p(new FramePipeline(workers, place, bitmap, width, height));
    std::unique_lock<std::mutex> lock(p->mutex_);
    p->finished_.wait(lock, [&] { return p->started_ + p->failed_ == workers; });
    if (p->failed_ > 0) {
        *why = p->why_;
        lock.unlock();
        return nullptr;  // the destructor stops the workers that did start
    }
    return p;
}

FramePipeline::FramePipeline(int workers, WorkerPlace place, BitMap* bitmap, int width, int height)
    : bitmap_(bitmap),
      width_(width),
      height_(height),
      place_(place),
      workers_(size_t(workers)),
      slots_(size_t(2 * workers + 2)) {
    if (place_ == WorkerPlace::MesaProcesses) rasteriserThreads_ = rasteriserThreadsPerWorker(workers);
    for (int i = 0; i < workers; ++i) {
        std::string why;
        if (platform::startThread(
                &workers_[size_t(i)].thread, "zelmor gl", [this, i] { run(i); }, &why))
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ += 1;
        if (why_.empty()) why_ = "cannot start a thread: " + why;
    }
}

FramePipeline::~FramePipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    published_.notify_all();
    for (Worker& w : workers_) w.wake.notify_all();
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    platform::clearPendingFrame(bitmap_);
}

void FramePipeline::submit(CommandList& list, CommandList& state) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[size_t(next_ % slots_.size())];
    if (slot.remaining > 0) wantPassed(slot.frame + 1);
    passed_.wait(lock, [&] { return slot.remaining == 0; });
    std::swap(slot.list, list);
    std::swap(slot.state, state);
    list.clear();
    state.clear();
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
    Worker& drawer = workers_[size_t(slot.worker)];
    drawer.handed = next_;
    lock.unlock();
    published_.notify_all();
    drawer.wake.notify_one();
    platform::setPendingFrame(bitmap_, platform::PendingFrames{readFrame, settleFrame, this}, slot.frame);
}

void FramePipeline::drain() {
    uint64_t newest;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wantPassed(next_);
        passed_.wait(lock, [&] {
            return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.remaining == 0; });
        });
        newest = next_;
    }
    if (newest > 0 && platform::framePending(bitmap_)) settleFrame(this, newest - 1);
}

platform::ShownFrame FramePipeline::frameOf(const Worker& w, int buffer, int width, int height) const {
    platform::ShownFrame f;
    if (w.soft) {
        f.top = w.soft->pixels();
        f.pitch = w.soft->bytesPerRow();
    } else {
        const ptrdiff_t pitch = ptrdiff_t(width_) * 4;
        const uint32_t* pixels = w.process ? w.process->pixels(buffer) : w.pixels.data();
        f.top = reinterpret_cast<const UBYTE*>(pixels) + (height_ - 1) * pitch;
        f.pitch = -pitch;
    }
    f.width = std::min(width, width_);
    f.height = std::min(height, height_);
    f.deep = true;
    return f;
}

void FramePipeline::readFrame(void* self, uint64_t ticket, int width, int height, platform::FrameReader reader,
                              void* context, const platform::PieceReader* pieces) {
    auto* p = static_cast<FramePipeline*>(self);
    std::unique_lock<std::mutex> lock(p->mutex_);
    Slot& slot = p->slots_[size_t(ticket % p->slots_.size())];
    if (slot.frame != ticket) {
        lock.unlock();
        return reader(context, nullptr);
    }
    if (!slot.finished) {
        if (slot.readingCount < kReadings) {
            slot.readings[slot.readingCount++] = {reader, context, width, height, pieces, false};
            return;
        }
        // More readers than a frame keeps: this one waits for the frame.
        p->finished_.wait(lock, [&] { return slot.finished; });
    }
    const Worker& w = p->workers_[size_t(slot.worker)];
    const bool lost = slot.lost;
    const int buffer = slot.buffer;
    lock.unlock();
    if (lost) return reader(context, nullptr);
    // The worker draws into this buffer again only two of its frames later,
    // which the task reading this one has still to hand over.
    const platform::ShownFrame f = p->frameOf(w, buffer, width, height);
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
    const int buffer = slot.buffer;
    lock.unlock();
    BitMap* bm = p->bitmap_;
    if (lost) return platform::clearPendingFrame(bm);
    const platform::ShownFrame f = p->frameOf(w, buffer, bm->Width, bm->Rows);
    if (bm->Pixels)
        for (int y = 0; y < f.height; ++y)
            std::memcpy(bm->Pixels + size_t(y) * bm->BytesPerRow, f.top + y * f.pitch, size_t(f.width) * 4);
    platform::clearPendingFrame(bm);
}

bool FramePipeline::startWorker(Worker& w, std::string* why) {
    if (place_ == WorkerPlace::SoftThreads) {
        w.soft = std::make_unique<soft::Context>();
        if (w.soft->setFrame(width_, height_)) return true;
        *why = "no memory for a frame";
        return false;
    }
    if (place_ == WorkerPlace::MesaProcesses) {
        w.process = takePrestarted();
        if (!w.process) {
            w.process = std::make_unique<WorkerProcess>();
            if (!w.process->spawn(rasteriserThreads_, why)) return false;
        }
        return w.process->open(width_, height_, why);
    }
    w.pixels.assign(size_t(width_) * size_t(height_), 0);
    const bool ok = createContext(&w.context) && makeCurrent(w.context) &&
                    createFramebuffer(&w.framebuffer, width_, height_);
    ::glGetError();
    if (!ok) *why = "no GL context";
    return ok;
}

// Marks the worker's process as gone; true for the one caller that is to
// say so.
bool FramePipeline::markGone(Worker& w) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (w.gone) return false;
    w.gone = true;
    return true;
}

// Says once, in one line, that the worker's process ended or stopped
// answering (it is ended then), and fails the run.
void FramePipeline::reportGone(Worker& w, uint64_t frame) {
    const unsigned long long shown = frame + 1;
    const std::string how = w.process->howItEnded();
    if (w.process->timedOut())
        std::fprintf(stderr,
                     "zelmor: GL frame worker process %d did not answer for %g s at frame %llu (%s); the frames "
                     "from there on are lost\n",
                     int(w.process->pid()), answerTimeoutMs() / 1000.0, shown, how.c_str());
    else
        std::fprintf(stderr,
                     "zelmor: GL frame worker process %d ended while drawing frame %llu (%s); the frames "
                     "from there on are lost\n",
                     int(w.process->pid()), shown, how.c_str());
    if (void (*lost)() = platform::tinygl::state().lostWorker.load()) lost();
}

// The readers of a frame that take it in pieces as a soft worker draws it:
// each piece goes to all of them, and the parts of the frame the pieces
// covered are noted (a tile drawn twice comes twice, the same rectangle).
struct FramePipeline::PieceFan {
    struct Taker {
        const platform::PieceReader* reader;
        uint64_t covered;  // pixels of the reader's part the pieces covered
    };
    Taker takers[kReadings];
    int count = 0;
    std::vector<platform::FramePiece> seen;  // each rectangle once (their rows not kept)

    static void piece(void* self, const platform::FramePiece& piece) {
        auto& fan = *static_cast<PieceFan*>(self);
        const bool again = std::any_of(fan.seen.begin(), fan.seen.end(), [&](const platform::FramePiece& p) {
            return p.x == piece.x && p.y == piece.y && p.width == piece.width && p.height == piece.height;
        });
        if (!again) fan.seen.push_back(piece);
        for (int i = 0; i < fan.count; ++i) {
            Taker& t = fan.takers[i];
            t.reader->piece(t.reader->context, piece);
            if (again) continue;
            const int w = std::min(piece.x + piece.width, t.reader->width) - piece.x;
            const int h = std::min(piece.y + piece.height, t.reader->height) - piece.y;
            if (w > 0 && h > 0) t.covered += uint64_t(w) * uint64_t(h);
        }
    }
    bool coveredAll(const platform::PieceReader* reader) const {
        for (int i = 0; i < count; ++i)
            if (takers[i].reader == reader)
                return takers[i].covered == uint64_t(reader->width) * uint64_t(reader->height);
        return false;
    }
};

// A frame of a soft worker: the readers that asked for it before it is
// drawn and take pieces have them as each tile is drawn, while its pixels
// are in the cache; then every reader has the frame.
//
// The worker's frame is then left unwritten where nothing else can read
// it: every reader takes pieces; the next frame is handed over already (so
// no reader comes later and the bitmap never asks for this one: both only
// ever ask for the newest); and this frame and the next clear first (every
// tile of this one starts from a clear, and the next, drawn elsewhere,
// does not draw over this one, nor does this worker's next frame, which
// clears too).
void FramePipeline::drawSoft(Worker& w, Slot& slot) {
    PieceFan fan;
    bool onlyPieces = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < slot.readingCount; ++i) {
            Reading& r = slot.readings[i];
            if (!r.pieces || r.pieces->width > std::min(r.width, width_) ||
                r.pieces->height > std::min(r.height, height_))
                continue;
            r.inPieces = true;
            fan.takers[fan.count++] = {r.pieces, 0};
        }
        onlyPieces = fan.count > 0 && fan.count == slot.readingCount && slot.list.clearsFirst &&
                     next_ > slot.frame + 1 && slots_[size_t((slot.frame + 1) % slots_.size())].list.clearsFirst;
    }
    const platform::PieceReader toFan{PieceFan::piece, &fan, width_, height_};
    if (fan.count > 0) w.soft->setPieceReader(&toFan, !onlyPieces);
    w.soft->run(slot.list);
    w.soft->setPieceReader(nullptr);
    finish(w, slot, true, &fan);
}

// Finishes the slot's frame (drawn, or lost) and hands it to the readers
// that asked for it meanwhile.
void FramePipeline::finish(Worker& w, Slot& slot, bool drawn, const PieceFan* fan) {
    Reading readings[kReadings];
    std::unique_lock<std::mutex> lock(mutex_);
    slot.finished = true;
    slot.lost = !drawn;
    const int count = slot.readingCount;
    std::copy(slot.readings, slot.readings + count, readings);
    const int buffer = slot.buffer;
    lock.unlock();
    finished_.notify_all();
    for (int i = 0; i < count; ++i) {
        if (!drawn) {
            readings[i].reader(readings[i].context, nullptr);
            continue;
        }
        platform::ShownFrame f = frameOf(w, buffer, readings[i].width, readings[i].height);
        f.inPieces = fan && readings[i].inPieces && fan->coveredAll(readings[i].pieces);
        readings[i].reader(readings[i].context, &f);
    }
}

void FramePipeline::run(int index) {
    Worker& w = workers_[size_t(index)];
    std::string why;
    bool ok = startWorker(w, &why);
    // Frames come back on a thread of their own, so that the worker process
    // draws the next frame while this process reads the last.
    if (ok && w.process &&
        !platform::startThread(
            &w.receiver, "zelmor gl feed", [this, index] { receive(index); }, &why)) {
        why = "cannot start a thread: " + why;
        ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (ok ? started_ : failed_) += 1;
        if (!ok && why_.empty()) why_ = why;
    }
    finished_.notify_all();
    if (ok && w.process) {
        feed(index);
    } else if (ok) {
        drawHere(index);
    }
    // The worker process ends here, on the thread that started it.
    w.process.reset();
    w.soft.reset();
    if (w.context.egl != EGL_NO_CONTEXT) {
        if (makeCurrent(w.context)) releaseFramebuffer(w.framebuffer);
        destroyContext(w.context);
    }
}

// Waits, with `lock` held on the pipeline's mutex, until frame k is handed
// over; its slot, or null when the pipeline stops first.
FramePipeline::Slot* FramePipeline::awaitFrame(uint64_t k, std::unique_lock<std::mutex>& lock) {
    published_.wait(lock, [&] { return stopping_ || next_ > k; });
    if (next_ <= k) return nullptr;
    return &slots_[size_t(k % slots_.size())];
}

// Waits, with `lock` held, until worker `w` in this process is to take
// frame k: once a frame of its own from k on is handed over, or frame k is
// waited for (wantPassed); its slot, or null when the pipeline stops first.
FramePipeline::Slot* FramePipeline::awaitTurn(Worker& w, uint64_t k, std::unique_lock<std::mutex>& lock) {
    w.wake.wait(lock, [&] { return stopping_ || (next_ > k && (w.handed > k || mustPass_ > k)); });
    if (next_ <= k) return nullptr;
    return &slots_[size_t(k % slots_.size())];
}

// Has every worker in this process pass the frames below `frames`, with the
// pipeline's mutex held: a slot to be used again, or the drain, waits for
// them.
void FramePipeline::wantPassed(uint64_t frames) {
    if (frames <= mustPass_) return;
    mustPass_ = frames;
    for (Worker& w : workers_) w.wake.notify_one();
}

// Counts one more worker as past a frame (drawn or only its state run);
// `lock` is not held on the way in and is released on the way out.
void FramePipeline::markPassed(Slot& slot, std::unique_lock<std::mutex>& lock) {
    lock.lock();
    --slot.remaining;
    lock.unlock();
    passed_.notify_all();
}

// A worker in this process: draws its frames and runs the state of the
// others, those before each of its own when that is handed over. Its frame
// is read before it draws the next: by the readers that asked meanwhile
// here, by the others on the program's task before it hands over the frames
// that come after.
void FramePipeline::drawHere(int index) {
    Worker& w = workers_[size_t(index)];
    for (uint64_t k = 0;; ++k) {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot* handed = awaitTurn(w, k, lock);
        if (!handed) break;
        Slot& slot = *handed;
        lock.unlock();
        if (slot.worker != index) {
            if (w.soft)
                w.soft->run(slot.state);
            else
                runStateOf(slot.state);
        } else if (w.soft) {
            drawSoft(w, slot);
        } else {
            runCommands(slot.list, w.arrays);
            // BGRA with the reversed packed type gives each pixel as the
            // 32-bit value 0xAARRGGBB in native byte order.
            ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
            ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            ::glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, w.pixels.data());
            finish(w, slot, true);
        }
        markPassed(slot, lock);
    }
}

// A worker process, the sending side: every frame's list goes to it in
// order, its own frames to be drawn into a free buffer of the shared memory.
// Its own frames are passed by the receiving side once they are read.
void FramePipeline::feed(int index) {
    Worker& w = workers_[size_t(index)];
    for (uint64_t k = 0;; ++k) {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot* handed = awaitFrame(k, lock);
        if (!handed) break;
        Slot& slot = *handed;
        if (slot.worker != index) {
            const bool gone = w.gone;
            // The first frame lost, should the process be gone.
            const uint64_t first = w.inFlight.empty() ? k : w.inFlight.front();
            lock.unlock();
            if (!gone && !w.process->passState(slot.state) && markGone(w)) reportGone(w, first);
            markPassed(slot, lock);
            continue;
        }
        passed_.wait(lock, [&] { return !w.bufferBusy[w.nextBuffer]; });
        slot.buffer = w.nextBuffer;
        w.bufferBusy[slot.buffer] = true;
        w.nextBuffer = (w.nextBuffer + 1) % kSharedFrames;
        w.inFlight.push_back(k);
        const bool gone = w.gone;
        const uint64_t first = w.inFlight.front();
        lock.unlock();
        sent_.notify_all();
        // The receiving side finds the frame lost.
        if (!gone && !w.process->sendDraw(slot.list, slot.buffer) && markGone(w)) reportGone(w, first);
    }
    // Every frame sent is read before the process ends.
    std::unique_lock<std::mutex> lock(mutex_);
    passed_.wait(lock, [&] { return w.inFlight.empty(); });
    w.fed = true;
    lock.unlock();
    sent_.notify_all();
    w.receiver.join();
}

// A worker process, the receiving side: waits for each frame sent to it,
// hands it to its readers and frees its buffer.
void FramePipeline::receive(int index) {
    Worker& w = workers_[size_t(index)];
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        sent_.wait(lock, [&] { return w.fed || !w.inFlight.empty(); });
        if (w.inFlight.empty()) return;
        Slot& slot = slots_[size_t(w.inFlight.front() % slots_.size())];
        bool gone = w.gone;
        lock.unlock();
        const bool drawn = !gone && w.process->awaitDrawn();
        if (!drawn && !gone && markGone(w)) reportGone(w, slot.frame);
        finish(w, slot, drawn);
        lock.lock();
        w.bufferBusy[slot.buffer] = false;
        w.inFlight.pop_front();
        --slot.remaining;
        lock.unlock();
        passed_.notify_all();
    }
}

}  // namespace platform::tinygl
