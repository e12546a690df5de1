// Ctrl-C: SIGINT and SIGTERM raise SIGBREAKF_CTRL_C on a task. The signal
// handler only writes one byte to a pipe; a watcher thread reads the pipe
// and raises the task's signal, so nothing unsafe runs in the handler.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "dos/dos_internal.h"
#include "exec.h"
#include "support/threads.h"

namespace {
constexpr char kBreak = 'b';
constexpr char kStop = 'q';

// The pipe lives as long as the process: a handler that is still running
// while the handler is removed never writes into a closed descriptor.
std::atomic<int> writeEnd{-1};
std::atomic<Task*> target{nullptr};

struct Watcher {
    std::mutex mutex;
    std::thread thread;
    int readEnd = -1;
};
Watcher& watcher() {
    static Watcher* w = new Watcher;
    return *w;
}

void onSignal(int) {
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = kBreak;
        // A full pipe already holds a pending break: losing this byte is fine.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// Reads what is in the pipe; true when it held the stop byte.
bool drain(int fd, bool* sawBreak) {
    char bytes[64];
    bool stop = false;
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return stop;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kStop) stop = true;
            if (bytes[i] == kBreak && sawBreak) *sawBreak = true;
        }
    }
}

void watch(int fd) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        bool sawBreak = false;
        const bool stop = drain(fd, &sawBreak);
        if (sawBreak)
            if (Task* task = target.load()) Signal(task, SIGBREAKF_CTRL_C);
        if (stop) return;
    }
}
}  // namespace

void platform::installBreakHandler(Task* task) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    target.store(task);
    if (w.thread.joinable()) return;  // already installed: only the task changes
    if (w.readEnd < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        w.readEnd = fds[0];
        writeEnd.store(fds[1]);
    }
    drain(w.readEnd, nullptr);  // nothing left over from an earlier install
    w.thread = platform::startThread([fd = w.readEnd] { watch(fd); });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void platform::removeBreakHandler() {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.thread.joinable()) return;
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGINT, &standard, nullptr);
    ::sigaction(SIGTERM, &standard, nullptr);
    // The watcher empties the pipe as it goes, so a full pipe frees up.
    const char stop = kStop;
    while (::write(writeEnd.load(), &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) std::this_thread::yield();
    w.thread.join();
    target.store(nullptr);
}
