// Signals and Wait. A task sleeps on its condition variable, or, when it has
// an event pump with a connection, in poll() on that connection and on its
// own wake-up descriptor (an eventfd). Signal raises the bits under the
// task's mutex and wakes the sleeper: the condition variable, or a write to
// the eventfd when the task is marked inPump (set under the same mutex
// before it sleeps), so a signal raised between the check and poll() is
// still seen. The pump's deliver runs at the start of every Wait and after
// every wake-up, on the waiting task only.
//
// Faults: "AllocSignal" (AllocSignal returns -1).
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

#include "support/faults.h"
#include "support/journal.h"

#include "exec/exec_private.h"

namespace platform::exec {
BYTE allocSignalOf(Task* task, LONG number) {
    std::lock_guard<std::mutex> lock(task->mutex);
    if (number < -1 || number > 31) return -1;
    if (number == -1) {
        for (int bit = 31; bit >= 16; --bit)
            if (!(task->allocated & (1u << bit))) {
                number = bit;
                break;
            }
        if (number == -1) return -1;
    } else if (task->allocated & (1u << number)) {
        return -1;
    }
    const ULONG bit = 1u << number;
    task->allocated |= bit;
    task->received &= ~bit;
    return BYTE(number);
}

void freeSignalOf(Task* task, LONG number) {
    if (number < 16 || number > 31) return;
    std::lock_guard<std::mutex> lock(task->mutex);
    task->allocated &= ~(1u << number);
    task->received &= ~(1u << number);
}

namespace {
std::atomic<const platform::TaskDeadlines*> taskDeadlines{nullptr};

// Sleeps in poll() on the task's wake-up descriptor and the window system's
// connection until either is readable or the deadline has passed, then
// empties the wake-up descriptor.
void sleepOnDescriptors(int wakeFd, int connection, std::optional<std::chrono::steady_clock::time_point> deadline) {
    timespec timeout{};
    if (deadline) {
        const auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        // To the nanosecond, so that the deadline has passed when ppoll
        // returns and it is not woken a millisecond late.
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 1;
        timeout.tv_sec = time_t(ns / 1000000000);
        timeout.tv_nsec = long(ns % 1000000000);
    }
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {connection, POLLIN, 0}};
    if (::ppoll(fds, 2, deadline ? &timeout : nullptr, nullptr) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        ssize_t ignored = ::read(wakeFd, &count, sizeof count);
        (void)ignored;
    }
}
}  // namespace

ULONG waitSignals(ULONG mask, std::optional<std::chrono::steady_clock::time_point> deadline) {
    Task* task = currentTask();
    const platform::TaskDeadlines* own = taskDeadlines.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(task->mutex);
    const platform::EventPump pump = task->pump;
    // The task's own timed work and window events, done with its mutex free
    // (both take locks of their own first and may raise its signals).
    auto deliver = [&] {
        lock.unlock();
        if (own) own->runDue(task);
        if (pump.deliver) pump.deliver();
        lock.lock();
    };
    // The earliest of the caller's deadline, the pump's and the task's own
    // timed work's.
    auto sleepUntil = [&] {
        std::optional<std::chrono::steady_clock::time_point> until = deadline;
        lock.unlock();
        for (const auto& due :
             {own ? own->next(task) : std::nullopt, pump.deliver && pump.deadline ? pump.deadline() : std::nullopt})
            if (due && (!until || *due < *until)) until = due;
        lock.lock();
        return until;
    };
    deliver();
    const int wakeFd = task->wakeFd;
    const int connection = pump.connection && wakeFd >= 0 ? pump.connection() : -1;
    if (connection >= 0) {
        for (;;) {
            if (ULONG got = task->received & mask) {
                task->received &= ~got;
                return got;
            }
            if (deadline && std::chrono::steady_clock::now() >= *deadline) return 0;
            task->waitingFor = mask;
            task->inPump = true;
            const auto until = sleepUntil();
            lock.unlock();
            sleepOnDescriptors(wakeFd, connection, until);
            lock.lock();
            // Delivering right before the next sleep leaves nothing buffered
            // on the window system's side that poll() would not see.
            deliver();
            task->inPump = false;
            task->waitingFor = 0;
        }
    }
    auto raised = [&] { return (task->received & mask) != 0; };
    while (!raised()) {
        if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
        task->waitingFor = mask;
        const auto until = sleepUntil();
        if (until)
            task->wakeUp.wait_until(lock, *until, raised);
        else
            task->wakeUp.wait(lock, raised);
        task->waitingFor = 0;
        // A deadline of the pump's or of the task's own work has come: that
        // work is done now, and may raise signals.
        if (!raised() && until != deadline) deliver();
    }
    const ULONG got = task->received & mask;
    task->received &= ~got;
    return got;
}

void closeWakeDescriptor(Task* task) {
    if (task->wakeFd >= 0) ::close(task->wakeFd);
    task->wakeFd = -1;
}
}  // namespace platform::exec

BYTE AllocSignal(LONG number) {
    BYTE got = faults::hit("AllocSignal") ? BYTE(-1)
                                          : platform::exec::allocSignalOf(platform::exec::currentTask(), number);
    if (journal::on()) journal::recordf("AllocSignal(%d) -> %d", int(number), int(got));
    return got;
}

void FreeSignal(LONG number) {
    if (journal::on()) journal::recordf("FreeSignal(%d)", int(number));
    platform::exec::freeSignalOf(platform::exec::currentTask(), number);
}

void Signal(Task* task, ULONG mask) {
    if (!task || !mask) return;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> lock(task->mutex);
        task->received |= mask;
        if (!(task->waitingFor & mask)) return;
        if (!task->inPump) {
            task->wakeUp.notify_all();
            return;
        }
        // The task itself raises signals while it delivers its events; it
        // looks at them as soon as it is done. Others write to its wake-up
        // descriptor, which its poll() watches: an eventfd keeps the count
        // until it is read, so no wake-up is lost, and writing to it never
        // touches the window system.
        if (task->thread == std::this_thread::get_id()) return;
        wakeFd = task->wakeFd;
    }
    // Written after the mutex is released: the task wakes at once (often on
    // another core) and takes that mutex first thing, so a write made while
    // holding it would put the task to sleep again on the mutex, a second
    // wake-up for one signal. The descriptor is kept for the task's life.
    const uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    (void)ignored;
}

void platform::signalQuietly(Task* task, ULONG mask) {
    if (!task || !mask) return;
    std::lock_guard<std::mutex> lock(task->mutex);
    task->received |= mask;
}

namespace {
thread_local std::chrono::steady_clock::time_point lastReturn;
}  // namespace

ULONG Wait(ULONG mask) {
    if (!mask) return 0;
    const ULONG got = platform::exec::waitSignals(mask, std::nullopt);
    lastReturn = std::chrono::steady_clock::now();
    return got;
}

std::chrono::steady_clock::time_point platform::lastWaitReturn() { return lastReturn; }

ULONG SetSignal(ULONG newSignals, ULONG mask) {
    Task* task = platform::exec::currentTask();
    std::lock_guard<std::mutex> lock(task->mutex);
    const ULONG old = task->received;
    // Only the task itself sleeps on its signals, and it is here, so
    // there is nobody to wake.
    task->received = (old & ~mask) | (newSignals & mask);
    return old;
}

ULONG platform::pendingSignals(Task* task) {
    if (!task) return 0;
    std::lock_guard<std::mutex> lock(task->mutex);
    return task->received;
}

void platform::setTaskDeadlines(const platform::TaskDeadlines* deadlines) {
    platform::exec::taskDeadlines.store(deadlines, std::memory_order_release);
}

void platform::setTaskEventPump(Task* task, const platform::EventPump* pump) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(task->mutex);
    task->pump = pump ? *pump : platform::EventPump{};
    // The wake-up descriptor is made once and kept for the task's life.
    if (task->pump.connection && task->wakeFd < 0) task->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}
