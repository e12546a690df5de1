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
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tinygl/gl_commands.h"
#include "tinygl/worker_messages.h"

namespace tinygl {

class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts the worker with a framebuffer of the size and waits until it is
    // ready; `rasteriserThreads` < 0 leaves LP_NUM_THREADS as it is. False
    // (with the reason in `why`) when it cannot be started. Called on the
    // thread that then talks to it, which must outlive it.
    bool start(int width, int height, int rasteriserThreads, std::string* why);
    // Has the worker run what the list leaves in the GL state. False once
    // the worker is gone.
    bool passState(const CommandList& list);
    // Has the worker draw the list and waits for the frame; false once the
    // worker is gone.
    bool draw(const CommandList& list);
    // The frame drawn last: width x height 0xAARRGGBB words, rows bottom
    // first. Valid from start() until destruction.
    const uint32_t* pixels() const { return pixels_; }
    // How the worker ended, for a message, once a call returned false.
    std::string howItEnded();
    pid_t pid() const { return pid_; }

private:
    bool sendList(ListKind kind, const CommandList& list);
    void stop();

    pid_t pid_ = -1;
    int socket_ = -1;
    uint32_t* pixels_ = nullptr;
    size_t bytes_ = 0;
    int status_ = 0;
    bool reaped_ = false;
};

}  // namespace tinygl
