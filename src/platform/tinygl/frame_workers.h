// Parallel offline frames: each finished frame's GL commands are drawn on
// one of several workers while the program goes on with the next frame.
// A worker is a thread of this process that draws on a context of its own:
// of the soft renderer (soft_context.h: contexts share nothing, so they draw
// side by side, straight into a frame of the worker's memory), or of Mesa,
// where it talks to a worker process of its own (worker_process.h: a
// display and software rasteriser of its own, so the workers draw side by
// side) or, when those cannot start, draws on a Mesa context in this process
// (whose rasteriser all contexts share). Every worker runs the state
// changes of every frame (drawing only its own), so each frame is drawn from
// exactly the state it would have had on the program's context: the pixels
// are the same, whatever the number of workers. Finished frames reach the
// bitmap's readers (platform::readShownFrame) from the worker's thread.
//
// A worker process that ends while the frames are drawn, or does not answer
// for its time-out (worker_process.h; it is ended then), is reported in one
// line on standard error and tells the handler set for it (the launcher's
// fails the run); the frames
// it was to draw reach their readers as null (not drawn). When the worker
// processes cannot be started the workers draw in this process instead.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics.h"
#include "graphics/shown_frames.h"
#include "tinygl/egl_setup.h"
#include "tinygl/gl_commands.h"
#include "tinygl/soft_context.h"
#include "tinygl/worker_process.h"

namespace platform {
// Where the workers for Mesa's contexts draw: each in a process of its own,
// or on contexts in this process. Those for the soft renderer's contexts
// draw on threads of this process whatever the kind.
enum class FrameWorkerKind { Processes, Threads };
// Asks for parallel offline frames on `workers` workers (0 or 1: the frames
// are drawn on the program's own context). Only for runs where nothing but
// the frame's readers look at the drawn bitmap (headless, in virtual time);
// the launcher calls it before the program starts.
void setParallelFrames(int workers, FrameWorkerKind kind = FrameWorkerKind::Processes);
// Starts the worker processes asked for ahead of the first frame, so that
// they make their GL contexts while the program starts up; the first frame
// takes them over (setParallelFrames ends any it did not take). Called by
// the launcher on its main thread, which they must not outlive.
void prestartFrameWorkers();
// Called, on a worker's thread, when a worker process is lost while the
// frames are drawn (null: nothing beyond the line on standard error). Set
// by the launcher before the program starts.
void setLostFrameWorkerHandler(void (*handler)());
}  // namespace platform

namespace platform::tinygl {

// The number of workers asked for.
int parallelFramesWanted();

// Where a pipeline's workers draw.
enum class WorkerPlace { SoftThreads, MesaProcesses, MesaThreads };

// The memory one worker takes for frames of this size.
uint64_t workerBytes(int width, int height, WorkerPlace place);
// How many of `wanted` workers of `each` bytes fit within `budget` bytes.
int workersWithin(int wanted, uint64_t each, uint64_t budget);

class FramePipeline {
public:
    // Starts the workers for contexts of the soft renderer (`soft`) or of
    // Mesa (of the kind asked for; in this process when worker processes
    // cannot be started, saying so in one line), as many as fit in memory
    // (see workerBytes), each with a frame of the given size; null when
    // fewer than two fit or they cannot all be started.
    static std::unique_ptr<FramePipeline> start(int workers, bool soft, BitMap* bitmap, int width, int height);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Hands one frame's commands to a worker, with what they leave in the GL
    // state (keepStateOf of the list) for the workers that do not draw it,
    // taking both out of `list` and `state` (which are left empty with the
    // memory of an earlier frame), and marks the bitmap's frame as pending.
    // Waits while every buffer is in use.
    void submit(CommandList& list, CommandList& state);
    // Waits until every frame handed over is drawn and read, then copies the
    // newest one into the bitmap.
    void drain();

private:
    struct Reading {
        platform::FrameReader reader;
        void* context;
        int width, height;
        const platform::PieceReader* pieces;  // null: the reader takes the frame whole
        bool inPieces;  // the soft worker hands the frame to `pieces` as it draws it
    };
    struct PieceFan;
    static constexpr int kReadings = 4;
    struct Slot {
        CommandList list;
        CommandList state;  // what the list leaves in the GL state
        uint64_t frame = 0;
        int worker = 0;
        int buffer = 0;  // the frame's buffer of its worker process's shared memory
        int remaining = 0;  // workers that have still to pass this frame
        bool finished = false;
        bool lost = false;  // finished without being drawn (its worker process ended)
        Reading readings[kReadings];
        int readingCount = 0;
    };
    struct Worker {
        std::thread thread;
        // A soft context, drawing into a frame of its own (top row first).
        std::unique_ptr<soft::Context> soft;
        // A Mesa context in this process and the frame drawn last, GL's row
        // order (bottom first).
        EglContext context;
        Framebuffer framebuffer;
        std::vector<uint32_t> pixels;
        StripArrays arrays;
        // Or a worker process (the pixels in its shared memory), with the
        // thread that receives its frames.
        std::unique_ptr<WorkerProcess> process;
        std::thread receiver;
        bool bufferBusy[kSharedFrames] = {};
        int nextBuffer = 0;
        std::deque<uint64_t> inFlight;  // frames sent to be drawn, oldest first
        bool fed = false;  // every frame is sent and read
        bool gone = false;  // its process ended
        // In this process: woken for its own frames only (it runs the state
        // of the frames before each of them then); the frames handed over
        // below this one include one of its own.
        std::condition_variable wake;
        uint64_t handed = 0;
    };

    static std::unique_ptr<FramePipeline> startOf(int workers, WorkerPlace place, BitMap* bitmap, int width, int height,
                                                  std::string* why);
    FramePipeline(int workers, WorkerPlace place, BitMap* bitmap, int width, int height);
    bool startWorker(Worker& w, std::string* why);
    void run(int index);
    Slot* awaitFrame(uint64_t k, std::unique_lock<std::mutex>& lock);
    Slot* awaitTurn(Worker& w, uint64_t k, std::unique_lock<std::mutex>& lock);
    void wantPassed(uint64_t frames);
    void markPassed(Slot& slot, std::unique_lock<std::mutex>& lock);
    void drawHere(int index);
    void feed(int index);
    void receive(int index);
    void finish(Worker& w, Slot& slot, bool drawn, const PieceFan* fan = nullptr);
    void drawSoft(Worker& w, Slot& slot);
    bool markGone(Worker& w);
    void reportGone(Worker& w, uint64_t frame);
    platform::ShownFrame frameOf(const Worker& w, int buffer, int width, int height) const;
    static void readFrame(void* self, uint64_t ticket, int width, int height, platform::FrameReader reader,
                          void* context, const platform::PieceReader* pieces);
    static void settleFrame(void* self, uint64_t ticket);

    BitMap* bitmap_;
    int width_, height_;
    WorkerPlace place_;
    int rasteriserThreads_ = -1;  // LP_NUM_THREADS of each worker process; < 0: the user's own
    std::string why_;  // why a worker did not start
    std::vector<Worker> workers_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable published_, passed_, finished_, sent_;
    uint64_t next_ = 0;  // frames handed over so far
    uint64_t mustPass_ = 0;  // frames below this are waited for: every worker is to pass them
    int lastWorker_ = -1;
    int started_ = 0, failed_ = 0;
    bool stopping_ = false;
};

}  // namespace platform::tinygl
