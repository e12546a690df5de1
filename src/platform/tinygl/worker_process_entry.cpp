#include "tinygl/worker_process_entry.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "tinygl/egl_setup.h"
#include "tinygl/gl_commands.h"
#include "tinygl/worker_messages.h"

namespace platform::tinygl {

bool isFrameWorkerProcess(int argc, char** argv) {
    return argc >= 2 && argv[1] && std::strcmp(argv[1], kWorkerArgument) == 0;
}

int runFrameWorkerProcess(int argc, char** argv) {
    if (argc != 3) return 2;
    // Ends with the thread that started it, and at once if that is gone already.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != pid_t(std::atol(argv[2]))) return 1;
    // The context first (the slow part), while the parent is still starting.
    EglContext context;
    bool ok = createContext(&context) && makeCurrent(context);
    uint32_t answer = ok ? kWorkerReady : kWorkerFailed;
    if (!sendAll(kWorkerSocketFd, kNoTimeout, &answer, sizeof answer) || !ok) return 1;
    FrameSize size;
    if (!receiveAll(kWorkerSocketFd, &size, sizeof size)) return 0;
    const int width = int(size.width), height = int(size.height);
    const size_t bytes = size_t(size.width) * size_t(size.height) * 4;
    void* frame = ::mmap(nullptr, bytes * kSharedFrames, PROT_READ | PROT_WRITE, MAP_SHARED, kWorkerFrameFd, 0);
    ::close(kWorkerFrameFd);
    Framebuffer framebuffer;
    ok = width > 0 && height > 0 && frame != MAP_FAILED && createFramebuffer(&framebuffer, width, height);
    ::glGetError();
    answer = ok ? kWorkerReady : kWorkerFailed;
    if (!sendAll(kWorkerSocketFd, kNoTimeout, &answer, sizeof answer) || !ok) return 1;
    CommandList list;
    StripArrays arrays;
    for (;;) {
        ListHeader header;
        if (!receiveAll(kWorkerSocketFd, &header, sizeof header)) break;
        list.words.resize(header.words);
        list.pixels.resize(header.pixelBytes);
        list.clearsFirst = header.clearsFirst != 0;
        if (!receiveAll(kWorkerSocketFd, list.words.data(), list.words.size() * 4) ||
            !receiveAll(kWorkerSocketFd, list.pixels.data(), list.pixels.size()))
            return 1;
        if (header.kind != ListKind::Draw) {
            runStateOf(list);
            continue;
        }
        runCommands(list, arrays);
        // BGRA with the reversed packed type gives each pixel as the 32-bit
        // value 0xAARRGGBB in native byte order.
        ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (header.buffer >= uint32_t(kSharedFrames)) return 2;
        ::glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       static_cast<uint8_t*>(frame) + bytes * header.buffer);
        const uint32_t drawn = kFrameDrawn;
        if (!sendAll(kWorkerSocketFd, kNoTimeout, &drawn, sizeof drawn)) return 1;
    }
    // The parent is done: nothing here needs tearing down before the exit.
    ::_exit(0);
}

}  // namespace platform::tinygl
