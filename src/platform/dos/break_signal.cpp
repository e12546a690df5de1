// Ctrl-C: SIGINT, SIGTERM and SIGHUP raise SIGBREAKF_CTRL_C on a task. The
// signal handler only writes the signal's number to a pipe; a watcher
// thread reads the pipe and raises the task's signal, so nothing unsafe
// runs in the handler. The program answers a break by taking the signal
// (its Wait returns it) and shutting down. When it cannot answer, because
// it is stuck in a system call (an open that waits for a writer, say), the
// watcher ends the process itself: when the break is still untaken a
// second after it was raised, or when another signal comes while it is
// still untaken (a second Ctrl-C). It ends it the way the signal would
// have without a handler, so the caller sees the signal.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "dos/dos_state.h"
#include "exec.h"
#include "exec/exec_internal.h"
#include "support/threads.h"

namespace {
// Bytes in the pipe: a signal's number (all below 64), or the stop byte.
constexpr char kStop = 'q';
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr auto kAnswerTime = std::chrono::milliseconds(900);

platform::dos::BreakWatch& watcher() { return platform::dos::state().breaks; }

void onSignal(int number) {
    const int saved = errno;
    const int fd = watcher().writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = char(number);
        // A full pipe already holds a pending break: losing this byte is fine.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// Ends the process as `number` would have without a handler.
[[noreturn]] void endBySignal(int number, const char* why) {
    std::fprintf(stderr, "zelmor: %s; ending at once\n", why);
    std::signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(number);
    std::_Exit(128 + number);
}

bool breakUntaken(Task* task) { return task && (platform::pendingSignals(task) & SIGBREAKF_CTRL_C); }

void watch(int fd) {
    using Clock = std::chrono::steady_clock;
    bool waitingForAnswer = false;
    Clock::time_point answerBy{};  // of the last break raised
    int lastSignal = 0;
    for (;;) {
        int timeout = -1;
        if (waitingForAnswer) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(answerBy - Clock::now()).count();
            timeout = left > 0 ? int(left) : 0;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR) return;
        Task* task = watcher().target.load();
        if (ready == 0) {
            if (breakUntaken(task)) endBySignal(lastSignal, "the program did not answer the break within a second");
            waitingForAnswer = false;
            continue;
        }
        char bytes[64];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kStop) return;
            int none = 0;
            watcher().firstSignal.compare_exchange_strong(none, bytes[i]);
            if (breakUntaken(task)) endBySignal(bytes[i], "a second break");
            lastSignal = bytes[i];
            if (task) Signal(task, SIGBREAKF_CTRL_C);
            answerBy = Clock::now() + kAnswerTime;
            waitingForAnswer = true;
        }
    }
}

// Empties the pipe.
void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {}
}
}  // namespace

bool platform::installBreakHandler(Task* task, std::string* why) {
    platform::dos::BreakWatch& w = watcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.target.store(task);
    if (w.thread.joinable()) return true;  // already installed: only the task changes
    if (w.readEnd < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            if (why) *why = std::strerror(errno);
            return false;
        }
        w.readEnd = fds[0];
        w.writeEnd.store(fds[1]);
    }
    drain(w.readEnd);  // nothing left over from an earlier install
    if (!platform::startThread(
            &w.thread, "zelmor break", [fd = w.readEnd] { watch(fd); }, why)) {
        w.target.store(nullptr);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
    return true;
}

int platform::breakSignal() { return watcher().firstSignal.load(); }

void platform::removeBreakHandler() {
    platform::dos::BreakWatch& w = watcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.thread.joinable()) return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number : kSignals) ::sigaction(number, &standard, nullptr);
    // The watcher empties the pipe as it goes, so a full pipe frees up.
    const char stop = kStop;
    while (::write(w.writeEnd.load(), &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) std::this_thread::yield();
    w.thread.join();
    w.target.store(nullptr);
}
