// Parallel offline frames: each finished frame's GL commands are drawn on
// one of several worker threads, each with a context of its own, while the
// program goes on with the next frame. Every worker runs the state changes
// of every frame (drawing only its own), so each frame is drawn from exactly
// the state it would have had on the program's context: the pixels are the
// same. Finished frames reach the bitmap's readers (platform::readShownFrame) from the
// worker that drew them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics.h"
#include "graphics/shown_frames.h"
#include "tinygl/egl_setup.h"
#include "tinygl/gl_commands.h"

// Asks for parallel offline frames on `workers` worker contexts (0 or 1: the
// frames are drawn on the program's own context). Only for runs where
// nothing but the frame's readers look at the drawn bitmap (headless, in
// virtual time); the launcher calls it before the program starts.
namespace platform {
void setParallelFrames(int workers);
}  // namespace platform

namespace tinygl {

// The number of workers asked for.
int parallelFramesWanted();

class FramePipeline {
public:
    // Starts the workers, each with a framebuffer of the bitmap's size; null
    // when they cannot all be started.
    static std::unique_ptr<FramePipeline> start(int workers, BitMap* bitmap, int width, int height);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Hands one frame's commands to a worker (taking them out of `list`,
    // which is left empty with the memory of an earlier frame) and marks the
    // bitmap's frame as pending. Waits while every buffer is in use.
    void submit(CommandList& list);
    // Waits until every frame handed over is drawn and read, then copies the
    // newest one into the bitmap.
    void drain();

private:
    struct Reading {
        platform::FrameReader reader;
        void* context;
        int width, height;
    };
    static constexpr int kReadings = 4;
    struct Slot {
        CommandList list;
        uint64_t frame = 0;
        int worker = 0;
        int remaining = 0;  // workers that have still to pass this frame
        bool finished = false;
        Reading readings[kReadings];
        int readingCount = 0;
    };
    struct Worker {
        std::thread thread;
        EglContext context;
        Framebuffer framebuffer;
        std::vector<uint32_t> pixels;  // the frame drawn last, GL's row order (bottom first)
        StripArrays arrays;
    };

    FramePipeline(int workers, BitMap* bitmap, int width, int height);
    void run(int index);
    platform::ShownFrame frameOf(const Worker& w, int width, int height) const;
    static void readFrame(void* self, uint64_t ticket, int width, int height, platform::FrameReader reader, void* context);
    static void settleFrame(void* self, uint64_t ticket);

    BitMap* bitmap_;
    int width_, height_;
    std::vector<Worker> workers_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable published_, passed_, finished_;
    uint64_t next_ = 0;  // frames handed over so far
    int lastWorker_ = -1;
    int started_ = 0, failed_ = 0;
    bool stopping_ = false;
};

}  // namespace tinygl
