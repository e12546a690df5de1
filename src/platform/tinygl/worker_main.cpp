// The GL frame worker as an executable of its own (zelmor-gl-worker): it
// links only the GL libraries, so the driver that EGL loads resolves its
// symbols among a few libraries instead of every library of the program,
// which makes a worker start several times faster. The program starts it
// with the worker's arguments (worker_process.cpp); without them it does
// nothing.
#include "tinygl/worker_process_entry.h"

int main(int argc, char** argv) {
    if (!platform::tinygl::isFrameWorkerProcess(argc, argv)) return 2;
    return platform::tinygl::runFrameWorkerProcess(argc, argv);
}
