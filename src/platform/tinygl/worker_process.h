// A frame worker in a process of its own: the executable started again
// (/proc/self/exe with the worker's first argument, see
// worker_process_entry.h) with a socket for the command lists and a shared
// memory frame the worker reads its drawn frames back into. Every context of
// one EGL display shares one software rasteriser, which draws for one
// context at a time; a process has a display and rasteriser of its own, so
// workers in processes draw side by side.
//
// The worker ends when this object is destroyed, when the thread that
// started it ends, and when this process ends in any way (its socket closes
// and it is killed with its parent). It holds none of this process's
// descriptors but its socket and frame.
//
// Nothing sent to the worker or awaited from it waits longer than its
// time-out (answerTimeoutMs: a minute, or ZELMOR_GL_WORKER_TIMEOUT seconds):
// a worker that takes nothing and says nothing for that long (stopped,
// stuck) counts as gone, and is ended when its end is asked for.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tinygl/gl_commands.h"
#include "tinygl/worker_messages.h"

namespace platform::tinygl {

// How long a worker may take nothing and say nothing while this process
// waits for it: ZELMOR_GL_WORKER_TIMEOUT seconds when set to a positive
// number, else a minute. Read once.
int answerTimeoutMs();

class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts the worker process, which makes its GL context meanwhile;
    // `rasteriserThreads` < 0 leaves LP_NUM_THREADS as it is. False (with
    // the reason in `why`) when it cannot be started. The thread that calls
    // it must outlive the worker.
    bool spawn(int rasteriserThreads, std::string* why);
    // Waits until the worker's context is made, then has it make a
    // framebuffer of the size and waits for that; false (with the reason)
    // when it fails or takes longer than a minute. Called once, after spawn.
    // Fault "GLWorkerStart": the worker is killed first.
    bool open(int width, int height, std::string* why);
    // Has the worker run what the list leaves in the GL state. False once
    // the worker is gone or has taken nothing for its time-out.
    bool passState(const CommandList& list);
    // Has the worker draw the list into frame `buffer` (below kSharedFrames)
    // of the shared memory, waiting only while its socket is full; false once
    // the worker is gone or has taken nothing for its time-out.
    bool sendDraw(const CommandList& list, int buffer);
    // Waits until the worker has drawn the oldest frame sent to it and not
    // yet waited for; false once the worker is gone or has not answered for
    // its time-out. May be called on another thread than the one sending.
    bool awaitDrawn();
    // Frame `buffer` of the shared memory: width x height 0xAARRGGBB words,
    // rows bottom first. Valid from open() until destruction.
    const uint32_t* pixels(int buffer) const { return pixels_ + size_t(buffer) * (bytes_ / 4); }
    // True once a call returned false because the worker did not answer in time.
    bool timedOut() const { return timedOut_; }
    // How the worker ended, for a message, once a call returned false; a
    // worker that did not answer in time is killed first (and the message
    // says whether it was stopped). Called by one thread at a time.
    std::string howItEnded();
    pid_t pid() const { return pid_; }

private:
    bool sendList(ListKind kind, const CommandList& list, int buffer);
    bool noted(bool ok);
    bool awaitReady(const char* what, std::string* why);
    void stop();

    pid_t pid_ = -1;
    int socket_ = -1;
    int frameFd_ = -1;  // the shared frame memory, until it is mapped
    uint32_t* pixels_ = nullptr;
    size_t bytes_ = 0;  // of one frame
    int status_ = 0;
    bool reaped_ = false;
    std::atomic<bool> timedOut_{false};
};

}  // namespace platform::tinygl
