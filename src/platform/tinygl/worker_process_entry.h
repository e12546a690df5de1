// The frame worker process's side: the executable started again as a frame
// worker (see worker_process.h) draws the frames it is sent on a GL context
// of its own, so on a display and software rasteriser of its own.
#pragma once

namespace platform::tinygl {

// True when the command line starts the program as a frame worker. main()
// asks first thing, before anything else is started.
bool isFrameWorkerProcess(int argc, char** argv);
// Runs the frame worker until its parent closes the socket or ends, and
// returns the process's exit status (0 when the parent closed it). Called by
// main() on its own thread when isFrameWorkerProcess said so; nothing of the
// platform is started in such a process.
int runFrameWorkerProcess(int argc, char** argv);

}  // namespace platform::tinygl
