// What a frame worker process and the process that started it say to each
// other over their socket. The worker's descriptors are fixed: the socket
// and the shared frame memory sit at the numbers below, standard input and
// output are /dev/null, and it holds nothing else of its parent's.
//
//   worker -> parent, once:       uint32 kWorkerReady (or kWorkerFailed) when
//                                 its context is made
//   parent -> worker, once:       FrameSize (the shared memory holds
//                                 kSharedFrames frames of that size by then)
//   worker -> parent, once:       uint32 kWorkerReady (or kWorkerFailed) when
//                                 its framebuffer is made
//   parent -> worker, per frame:  ListHeader, the list's words, its pixels
//   worker -> parent, per Draw:   uint32 kFrameDrawn once the frame is in its
//                                 buffer of the shared memory (rows bottom
//                                 first, 0xAARRGGBB)
// The parent closing the socket ends the worker.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::tinygl {

constexpr int kWorkerSocketFd = 3;
constexpr int kWorkerFrameFd = 4;
// The first word after the program's name that makes the program a frame
// worker; its argument: the parent's process id.
constexpr const char* kWorkerArgument = "--zelmor-gl-frame-worker";

constexpr uint32_t kWorkerReady = 0x5A464752u;  // "ZFGR"
constexpr uint32_t kWorkerFailed = 0x5A464746u;
constexpr uint32_t kFrameDrawn = 0x5A464644u;

struct FrameSize {
    uint32_t width, height;
};

enum class ListKind : uint32_t { Draw = 1, State = 2 };

struct ListHeader {
    ListKind kind;
    uint32_t words;  // 32-bit words of the command stream
    uint32_t pixelBytes;  // bytes of texture images
    uint32_t clearsFirst;
    uint32_t buffer;  // Draw: which of the shared memory's frames it goes into
};

// The shared memory holds this many frames, one after the other: the worker
// draws the next while the parent reads the last.
constexpr int kSharedFrames = 2;

// Waits as long as it takes (the worker's side: its parent's end ends it).
constexpr int kNoTimeout = -1;

// Sends every byte of the buffers in order (no SIGPIPE); false when the
// other side is gone, or, with errno ETIMEDOUT, when it takes nothing for
// `timeoutMs` milliseconds on end.
bool sendAll(int fd, int timeoutMs, const void* a, size_t aBytes, const void* b = nullptr, size_t bBytes = 0,
             const void* c = nullptr, size_t cBytes = 0);
// Reads exactly `bytes`; false at the end of the stream or on an error, or,
// with errno ETIMEDOUT, when nothing comes for `timeoutMs` milliseconds on
// end.
bool receiveAll(int fd, void* out, size_t bytes, int timeoutMs = kNoTimeout);

}  // namespace platform::tinygl
