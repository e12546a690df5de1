// Signals and Wait. A task sleeps on its condition variable, or, when it has
// an event pump, in the pump's waitEvents. Signal raises the bits under the
// task's mutex and wakes the sleeper; a task in its pump is marked inPump
// under the same mutex before it leaves it, so a signal raised between the
// check and waitEvents still calls wake(), which the pump keeps until its
// next waitEvents. A pump's pollEvents, when set, runs at the start of every
// Wait; a pump without waitEvents only polls and Wait sleeps on its own.
//
// Faults: "AllocSignal" (AllocSignal returns -1).
#include "support/faults.h"
#include "support/journal.h"

#include "exec/exec_private.h"
#include "support/threads.h"

namespace exec {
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
// Wakes a pump sleeper when the deadline passes.
struct PumpAlarm {
    std::mutex mutex;
    std::condition_variable cancel;
    bool done = false;
    bool fired = false;
    std::thread thread;

    PumpAlarm(std::chrono::steady_clock::time_point deadline, void (*wake)()) {
        thread = platform::startThread([this, deadline, wake] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!cancel.wait_until(lock, deadline, [this] { return done; })) {
                fired = true;
                lock.unlock();
                wake();
            }
        });
    }
    bool expired() {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }
    ~PumpAlarm() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cancel.notify_all();
        thread.join();
    }
};
}  // namespace

ULONG waitSignals(ULONG mask, std::optional<std::chrono::steady_clock::time_point> deadline) {
    Task* task = currentTask();
    std::unique_lock<std::mutex> lock(task->mutex);
    const platform::EventPump pump = task->pump;
    if (pump.pollEvents) {
        lock.unlock();
        pump.pollEvents();
        lock.lock();
    }
    if (pump.waitEvents && pump.wake) {
        std::optional<PumpAlarm> alarm;
        if (deadline) {
            lock.unlock();
            alarm.emplace(*deadline, pump.wake);
            lock.lock();
        }
        for (;;) {
            if (ULONG got = task->received & mask) {
                task->received &= ~got;
                return got;
            }
            if (alarm && alarm->expired()) return 0;
            task->waitingFor = mask;
            task->inPump = true;
            lock.unlock();
            pump.waitEvents();
            lock.lock();
            task->inPump = false;
            task->waitingFor = 0;
        }
    }
    task->waitingFor = mask;
    auto raised = [&] { return (task->received & mask) != 0; };
    if (deadline)
        task->wakeUp.wait_until(lock, *deadline, raised);
    else
        task->wakeUp.wait(lock, raised);
    task->waitingFor = 0;
    const ULONG got = task->received & mask;
    task->received &= ~got;
    return got;
}
}  // namespace exec

BYTE AllocSignal(LONG number) {
    BYTE got = faults::hit("AllocSignal") ? BYTE(-1) : exec::allocSignalOf(exec::currentTask(), number);
    if (journal::on()) journal::recordf("AllocSignal(%d) -> %d", int(number), int(got));
    return got;
}

void FreeSignal(LONG number) {
    if (journal::on()) journal::recordf("FreeSignal(%d)", int(number));
    exec::freeSignalOf(exec::currentTask(), number);
}

void Signal(Task* task, ULONG mask) {
    if (!task || !mask) return;
    void (*wake)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(task->mutex);
        task->received |= mask;
        if (!(task->waitingFor & mask)) return;
        // The task itself raises signals from inside its pump; it looks at
        // them as soon as waitEvents returns.
        if (task->inPump) {
            if (task->thread != std::this_thread::get_id()) wake = task->pump.wake;
        } else {
            task->wakeUp.notify_all();
        }
    }
    if (wake) wake();
}

void platform::signalQuietly(Task* task, ULONG mask) {
    if (!task || !mask) return;
    std::lock_guard<std::mutex> lock(task->mutex);
    task->received |= mask;
}

ULONG Wait(ULONG mask) {
    if (!mask) return 0;
    return exec::waitSignals(mask, std::nullopt);
}

ULONG SetSignal(ULONG newSignals, ULONG mask) {
    Task* task = exec::currentTask();
    std::lock_guard<std::mutex> lock(task->mutex);
    const ULONG old = task->received;
    // Only the task itself sleeps on its signals, and it is here, so
    // there is nobody to wake.
    task->received = (old & ~mask) | (newSignals & mask);
    return old;
}

void platform::setTaskEventPump(Task* task, const platform::EventPump* pump) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(task->mutex);
    // A pump may only poll (no waitEvents): Wait then sleeps on its own.
    task->pump = pump ? *pump : platform::EventPump{};
}
